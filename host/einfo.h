#pragma once
#include <cstddef>

#include "estring.h"

// getInfo reads no more of a file than this; a settings file is a few lines.
constexpr size_t infoFileLimit = 64 * 1024;

// The value of key in a key=value file: the text after "key=" on that key's
// line, without the line end. Empty when the file or the key is missing, and
// for anything but a regular file (a FIFO or a device is never waited on).
eString getInfo(const char* file, const char* key);
