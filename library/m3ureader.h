#pragma once
// Reading an M3U playlist into records.
#include <vector>

#include "library/records.h"

// Appends one record per line of the playlist that is neither blank nor a
// comment ('#' as its first byte), in line order, without the line end ("\n" or
// "\r\n"). Longer lines come in pieces of 255 bytes, each taken as a line.
// False, with nothing appended, when the file cannot be opened.
bool readM3U(const char* fileName, std::vector<CMP3>& entries);
