#pragma once
// The settings file: "random", "background" and "path", one key=value a line.
#include <string>

#include "estring.h"

// "/var/tuxbox/config/deruzader.oriv", or the file VOVEDADAV_CONFIG names.
const char* configFile();

// Whether the settings file is there to be read: a regular file that opens for
// reading (without waiting, so a FIFO or a device never blocks the start). A
// missing file gives false silently; one that is there but cannot be read, is
// not a regular file, or is larger than the reader takes gives one debug line.
bool configFileReadable(const char* file);

// Writes the three lines "random=..", "background=..", "path=..". A symbolic
// link is followed to the file it names (created when the link dangles); only
// a regular file is ever replaced. The new file is written beside the old one
// and renamed over it; when the folder takes no new file but the file itself is
// writable, the file is rewritten in place once its space is reserved. Returns
// false, leaving the old file and any other node as they were, when any step
// fails, when the name is no regular file or a looping link, or when path holds
// a line feed or carriage return; `why`, when given, then receives the reason
// in words for the user.
bool writeConfigFile(const char* file, bool random, bool background, const eString& path,
                     std::string* why = nullptr);
