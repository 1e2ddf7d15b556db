// Names as the players print them: one line each, whatever bytes they hold.
#include <gtest/gtest.h>

#include <string>

#include "input/printablename.h"

namespace
{
TEST(PrintableName, ControlBytesBecomeVisibleEscapes)
{
	const struct
	{
		std::string name, shown;
	} cases[] = {
	    {"/music/a.mp3", "/music/a.mp3"},
	    {"fi\nfo.mp3", "fi\\nfo.mp3"},
	    {"a\r\tb", "a\\r\\tb"},
	    {"\x1b]0;title\x07.mp3", "\\e]0;title\\x07.mp3"},
	    {std::string("nul\0.mp3", 8), "nul\\x00.mp3"},
	    {"del\x7f", "del\\x7f"},
	    // C1 controls as UTF-8; bytes that are no UTF-8 (a Latin-1 name).
	    {"next\xc2\x85line", "next\\u0085line"},
	    {"caf\xe9.mp3", "caf\\xe9.mp3"},
	    {"\xc3\x28", "\\xc3("},
	    {"Zwölf Boxkämpfer 😀.mp3", "Zwölf Boxkämpfer 😀.mp3"},
	};
	for (const auto& c : cases)
		EXPECT_EQ(printableName(c.name), c.shown);
}
} // namespace
