// The help line of the interactive host, in a real terminal (a pty): while
// the host's own sound device plays, it shows the time played by the device's
// clock, the rate and the channels.
#include <gtest/gtest.h>

#include "support/tempdir.h"
#include "support/terminal.h"

TEST(HelpLine, ShowsWhatTheDevicePlaysByItsClock)
{
	TempDir tmp;
	const std::string log = tmp / "log";
	PtyHost term({VOVE_BOXHOST, "--realtime", "--log", log, PROBE_PLUGIN},
	             {{"TERM", "xterm"}, {"LC_ALL", "C.UTF-8"}, {"BOXHOST_PROBE", "play"}});
	ASSERT_TRUE(term.started());
	// The probe has played its 2.5 s to the end and keeps the device open. The
	// log is written without a word to the terminal: it is looked at again
	// now and then.
	ASSERT_TRUE(term.readUntil([&] { return readFile(log).find("out probe played\n") != std::string::npos; }, 100))
	    << readFile(log);
	// A new size draws the whole screen again, the help line in one piece.
	const size_t before = term.seen.size();
	term.resize(81, 24);
	// "\u25b6", or ">" where the host's C library knows no UTF-8 locale (the
	// box's under emulation); what counts is the device's clock, rate and channels.
	const std::string shown = " 0:02  44.1 kHz stereo";
	const auto marked = [&] {
		return term.seen.find("\u25b6" + shown, before) != std::string::npos ||
		       term.seen.find(">" + shown, before) != std::string::npos;
	};
	EXPECT_TRUE(term.readUntil(marked)) << term.seen.substr(before);

	term.type("\x1b"); // cancel closes the probe's window
	EXPECT_EQ(term.finish(), 0);
}
