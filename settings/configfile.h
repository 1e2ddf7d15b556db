#pragma once
// The settings file: "random", "background" and "path", one key=value a line.
#include <string>

#include "estring.h"

// "/var/tuxbox/config/deruzader.oriv", or the file VOVEDADAV_CONFIG names.
const char* configFile();

// Replaces the file with the three lines "random=..", "background=..",
// "path=..". The old file is never lost: the new one is written beside it and
// renamed over it. Returns false, leaving the old file as it was, when any step
// fails or when path holds a line feed or carriage return; `why`, when given,
// then receives the reason in words for the user.
bool writeConfigFile(const char* file, bool random, bool background, const eString& path,
                     std::string* why = nullptr);
