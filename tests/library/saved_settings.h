/*
 * Holds a table of cases pairing setting values with their text form, each case streamed as its
 * name.
 */
#pragma once
// Settings as a save writes them: the values and the file's exact bytes.
#include <ostream>
#include <string>
#include <vector>

struct Saved
{
	const char* name;
	bool random;
	bool background;
	std::string path;
	// Lines for random, background and path in that order, each ended by a newline: true gives 1,
	// and " /a b=c " keeps its blanks and '=' unescaped.
	std::string bytes;
};

inline std::ostream& operator<<(std::ostream& out, const Saved& c)
{
	return out << c.name;
}

inline const std::vector<Saved> savedSettings = {
    Saved{"Plain", true, false, "/media/hdd/music", "random=1\nbackground=0\npath=/media/hdd/music\n"},
    Saved{"Off", false, true, "/", "random=0\nbackground=1\npath=/\n"},
    Saved{"EmptyPath", false, false, "", "random=0\nbackground=0\npath=\n"},
    Saved{"BlanksAndEquals", true, true, " /a b=c ", "random=1\nbackground=1\npath= /a b=c \n"},
    Saved{"EightBitBytes", false, false, "/m/caf\xc3\xa9/\xe9", "random=0\nbackground=0\npath=/m/caf\xc3\xa9/\xe9\n"}};
