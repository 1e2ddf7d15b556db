#pragma once
// Reading an M3U playlist into records.
#include <cstddef>
#include <string>
#include <vector>

#include "input/limits.h"
#include "library/records.h"


// Appends one record per line of the playlist that is neither blank nor a
// comment ('#' as its first byte), in line order, without the line end ("\n" or
// "\r\n"). Longer lines come in pieces of 255 bytes, each taken as a line; a NUL
// byte ends what is taken of its line. Only a regular file is read (a FIFO or a
// device never holds the caller), and only one within the limits above.
// False, with nothing appended, when the file cannot be opened or is refused;
// `why` then says why it was refused ("is a FIFO", "holds more than ...
// entries", ...), and stays empty when it could not be opened at all.
// The entries' names are added to `names` (also those of a refused file's).
bool readM3U(const char* fileName, std::vector<CMP3>& entries, NameStore& names, std::string* why = nullptr);
