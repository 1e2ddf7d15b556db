// Text from files made printable: control bytes and broken UTF-8 become
// visible escapes, everything else stays, and no line feed is left.
#include <gtest/gtest.h>

#include "front/printable.h"

namespace
{
struct Escaped
{
	const char* name;
	std::string text;
	std::string shown;
};

std::ostream& operator<<(std::ostream& out, const Escaped& c)
{
	return out << c.name;
}

class Printable : public ::testing::TestWithParam<Escaped>
{
};

TEST_P(Printable, ShowsControlBytesAsEscapes)
{
	const std::string shown = boxhost::printable(GetParam().text);
	EXPECT_EQ(shown, GetParam().shown);
	EXPECT_EQ(boxhost::needsEscapes(GetParam().text), shown != GetParam().text);
	EXPECT_EQ(shown.find_first_of(std::string("\n\r\x1b\x07\x00", 5)), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Printable,
    ::testing::Values(Escaped{"Plain", "song 01.mp3", "song 01.mp3"},
                      Escaped{"Utf8Kept", "caf\xc3\xa9 \xe2\x99\xab \xf0\x9f\x8e\xb5", "caf\xc3\xa9 \xe2\x99\xab \xf0\x9f\x8e\xb5"},
                      Escaped{"TitleSequence", "a\x1b]0;owned\x07z", "a\\e]0;owned\\x07z"},
                      Escaped{"LineEnds", "one\ntwo\r\tthree", "one\\ntwo\\r\\tthree"},
                      Escaped{"NulAndDelete", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
                      Escaped{"C1Controls", "x\xc2\x9b" "2Jy\xc2\x85", "x\\u009b2Jy\\u0085"},
                      Escaped{"EightBitBytes", "\xe9t\xe9\x9b", "\\xe9t\\xe9\\x9b"},
                      Escaped{"OverlongAndSurrogate", "\xc0\xaf\xed\xa0\x80", "\\xc0\\xaf\\xed\\xa0\\x80"},
                      Escaped{"CutCharacter", "ab\xe2\x99", "ab\\xe2\\x99"}),
    [](const ::testing::TestParamInfo<Escaped>& info) { return std::string(info.param.name); });

TEST(PrintableLines, KeepsOnlyTheLineFeeds)
{
	EXPECT_EQ(boxhost::printableLines("Error opening file /m/\x1b[2J.mp3\nnext\r\n"),
	          "Error opening file /m/\\e[2J.mp3\nnext\\r\n");
}
} // namespace
