#pragma once
// The one rule both escapers follow (the plug-in's for the names it prints, the
// box host's for its screen and log), as a table of texts and how they show.
#include <ostream>
#include <string>
#include <vector>

struct Escaped
{
	const char* name;
	std::string text;
	std::string shown;
};

inline std::ostream& operator<<(std::ostream& out, const Escaped& c)
{
	return out << c.name;
}

inline const std::vector<Escaped> escapedTexts = {
    {"Plain", "/music/song 01.mp3", "/music/song 01.mp3"},
    {"Utf8Kept", "Zw\xc3\xb6lf caf\xc3\xa9 \xe2\x99\xab \xf0\x9f\x8e\xb5", "Zw\xc3\xb6lf caf\xc3\xa9 \xe2\x99\xab \xf0\x9f\x8e\xb5"},
    {"TitleSequence", "a\x1b]0;owned\x07z", "a\\e]0;owned\\x07z"},
    {"LineEnds", "one\ntwo\r\tthree", "one\\ntwo\\r\\tthree"},
    {"NulAndDelete", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
    {"C1Controls", "x\xc2\x9b" "2Jy\xc2\x85", "x\\u009b2Jy\\u0085"},
    {"EightBitBytes", "\xe9t\xe9\x9b", "\\xe9t\\xe9\\x9b"}, // a Latin-1 name
    {"BrokenSequence", "\xc3\x28", "\\xc3("},
    {"OverlongAndSurrogate", "\xc0\xaf\xed\xa0\x80", "\\xc0\\xaf\\xed\\xa0\\x80"},
    {"CutCharacter", "ab\xe2\x99", "ab\\xe2\\x99"},
};
