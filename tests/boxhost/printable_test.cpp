// Text from files made printable: control bytes and broken UTF-8 become
// visible escapes, everything else stays, and no line feed is left.
#include <gtest/gtest.h>

#include "front/printable.h"
#include "support/escapes.h"

namespace
{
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

INSTANTIATE_TEST_SUITE_P(Texts, Printable, ::testing::ValuesIn(escapedTexts),
                         [](const ::testing::TestParamInfo<Escaped>& info) { return std::string(info.param.name); });

TEST(PrintableLines, KeepsOnlyTheLineFeeds)
{
	EXPECT_EQ(boxhost::printableLines("Error opening file /m/\x1b[2J.mp3\nnext\r\n"),
	          "Error opening file /m/\\e[2J.mp3\nnext\\r\n");
}
} // namespace
