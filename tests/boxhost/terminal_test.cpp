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

// An end signal while the plug-in waits in the loop: the loop ends the host
// alone (no word of a plug-in that did not return), the terminal is put back
// (xterm's alternate screen left) and the status is 128 + the signal; a second
// signal right after the first ends it as well.
TEST(HostTerminal, EndSignalsPutTheTerminalBack)
{
	const struct
	{
		int signal;
		bool twice;
	} cases[] = {{SIGTERM, false}, {SIGINT, false}, {SIGHUP, false}, {SIGINT, true}};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(::testing::Message() << "signal " << c.signal << (c.twice ? " twice" : ""));
		PtyHost host = probeWindow("xterm", 80, 24);
		ASSERT_TRUE(host.started());
		ASSERT_TRUE(host.readUntil("Probe")) << host.seen;
		host.signal(c.signal);
		if (c.twice)
			host.signal(c.signal);
		EXPECT_EQ(host.finish(), 128 + c.signal) << host.seen;
		const std::string said = "boxhost: ended by signal " + std::to_string(c.signal);
		const size_t at = host.seen.find(said);
		ASSERT_NE(at, std::string::npos) << host.seen;
		EXPECT_EQ(host.seen.find(said, at + 1), std::string::npos) << host.seen;
		if (!c.twice)
		{
			EXPECT_EQ(host.seen.find("did not return"), std::string::npos) << host.seen;
		}
		EXPECT_NE(host.seen.rfind("\x1b[?1049l"), std::string::npos) << host.seen;
		EXPECT_EQ(host.seen.find("ThreadSanitizer"), std::string::npos) << host.seen;
	}
}
