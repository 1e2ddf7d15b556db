#pragma once
// Names from the file system as the plug-in prints them: a control byte in a
// name (a line feed, an escape) would split the message or steer the terminal,
// so it is shown as a visible escape and every message stays one line.
#include <string>

// `name` with every control character (bytes 0x00-0x1f and 0x7f, and U+0080-
// U+009F) and every byte that is not part of valid UTF-8 written as "\n",
// "\r", "\t", "\e", "\xNN" or "\u00NN"; everything else as it is.
std::string printableName(const std::string& name);

// A track's name as messages show it: an address ("scheme://...") without the
// user and password it may carry ("http://user:pw@host/x" shows as
// "http://host/x"), then made printable as above.
std::string printableSource(const std::string& name);
