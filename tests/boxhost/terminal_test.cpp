// The box host's terminal front end, run as a real child on a pseudo-terminal:
// what it draws is read from the terminal's other side, keys are written to it.
#include <gtest/gtest.h>

#include "support/terminal.h"

namespace
{
// The host with the probe plug-in's window on a terminal of the given size.
PtyHost probeWindow(const char* termName, unsigned short columns, unsigned short rows)
{
	return PtyHost({VOVE_BOXHOST, PROBE_PLUGIN}, {{"TERM", termName}, {"BOXHOST_PROBE", "window"}}, columns, rows);
}

const char* const backspace = "\x7f"; // cancel, when no field is being edited
} // namespace

// A terminal that cannot place the cursor, or one unknown to terminfo, gets
// one line and the status of bad usage, and nothing drawn on it.
TEST(HostTerminal, AnUnusableTerminalIsRefusedInOneLine)
{
	const struct
	{
		const char* term;
		const char* says;
	} cases[] = {
	    {"dumb", "boxhost: this terminal (TERM=dumb) cannot place the cursor"},
	    {"no-such-terminal", "boxhost: cannot use the terminal TERM=no-such-terminal"},
	};
	for (const auto& c : cases)
	{
		PtyHost host = probeWindow(c.term, 80, 24);
		ASSERT_TRUE(host.started());
		EXPECT_EQ(host.finish(), 2) << c.term;
		EXPECT_NE(host.seen.find(c.says), std::string::npos) << host.seen;
		EXPECT_EQ(host.seen.find('\x1b'), std::string::npos) << host.seen;
		EXPECT_EQ(host.seen.find("Probe"), std::string::npos) << host.seen;
	}
}

// While the terminal is too small for the screen, keys do nothing (the cancel
// here would end the plug-in); once it is large enough the screen shows and
// keys act again.
TEST(HostTerminal, KeysAreIgnoredWhileTheTerminalIsTooSmall)
{
	PtyHost host = probeWindow("xterm", 60, 20);
	ASSERT_TRUE(host.started());
	ASSERT_TRUE(host.readUntil("the box host needs at least 80x24")) << host.seen;
	host.type(backspace);
	ASSERT_TRUE(host.readUntil("Keys do nothing until it is larger.")) << host.seen;
	host.resize(80, 24);
	ASSERT_TRUE(host.readUntil("Probe")) << host.seen;
	host.type(backspace);
	EXPECT_EQ(host.finish(), 0) << host.seen;
}
