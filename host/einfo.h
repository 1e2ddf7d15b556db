#pragma once
#include "estring.h"

// The value of key in a key=value file: the text after "key=" on that key's
// line, without the line end. Empty when the file or the key is missing.
eString getInfo(const char* file, const char* key);
