// The help line of the interactive host, in a real terminal (a pty): while
// the host's own sound device plays, it shows the time played by the device's
// clock, the rate and the channels.
#include <gtest/gtest.h>

#include "support/audio.h"
#include "support/tempdir.h"
#include "support/terminal.h"

// Without a sound card (ALSA's default device here names a card that is not
// there) the line also says, for as long as sound plays, that it is silent.
TEST(HelpLine, ShowsWhatTheDevicePlaysByItsClock)
{
	TempDir tmp;
	const std::string noCard = tmp.write("asound.conf", "pcm.!default { type hw card 63 }\n");
	for (const bool silent : {false, true})
	{
		SCOPED_TRACE(silent ? "no sound card" : "--realtime");
		const std::string log = tmp / (silent ? "silent.log" : "log");
		std::map<std::string, std::string> env{{"TERM", "xterm"}, {"LC_ALL", "C.UTF-8"}, {"BOXHOST_PROBE", "play"}};
		std::vector<std::string> argv{VOVE_BOXHOST, "--realtime", "--log", log, PROBE_PLUGIN};
		if (silent)
		{
			env["ALSA_CONFIG_PATH"] = noCard;
			argv.erase(argv.begin() + 1);
		}
		PtyHost term(argv, env);
		ASSERT_TRUE(term.started());
		// The probe has played its 2.5 s to the end and keeps the device open.
		// The log is written without a word to the terminal: it is looked at
		// again now and then.
		ASSERT_TRUE(
		    term.readUntil([&] { return readFile(log).find("out probe played\n") != std::string::npos; }, 100))
		    << readFile(log);
		// A new size draws the whole screen again, the help line in one piece.
		const size_t before = term.seen.size();
		term.resize(81, 24);
		// "\u25b6", or ">" where the host's C library knows no UTF-8 locale (the
		// box's under emulation); what counts is the device's clock, rate and channels.
		const std::string shown =
		    std::string(" 0:02  44.1 kHz stereo") + (silent ? " silent (no sound card)" : "  ");
		const auto marked = [&] {
			return term.seen.find("\u25b6" + shown, before) != std::string::npos ||
			       term.seen.find(">" + shown, before) != std::string::npos;
		};
		EXPECT_TRUE(term.readUntil(marked)) << term.seen.substr(before);

		term.type("\x1b"); // cancel closes the probe's window
		EXPECT_EQ(term.finish(), 0);
	}
}

// Keys typed while the host starts reach the plug-in as keys: an arrow sent as
// a terminal sends it before the keypad is set up ("\e[B", "\eOB") moves the
// cursor, an unknown sequence is dropped, and neither is taken as an Escape,
// which would close the plug-in.
TEST(EarlyKeys, EscapeSequencesAreTheirKeysNotCancel)
{
	TempDir tmp;
	const std::string music = tmp.mkdir("music");
	makeTrack(music + "/a.mp3", 1, "sine 440", "A", "B");
	const std::string config = tmp.write("settings", "random=0\nbackground=0\npath=" + music + "\n");
	int run = 0;
	for (const std::string keys : {"\x1b[5~\x1b[B\r", "\x1bOB\r"})
	{
		SCOPED_TRACE(run);
		const std::string log = tmp / ("log" + std::to_string(++run));
		PtyHost term({VOVE_BOXHOST, "--realtime", "--audio-out", tmp / "cap.raw", "--log", log, VOVE_PLUGIN},
		             {{"TERM", "xterm"}, {"LC_ALL", "C.UTF-8"}, {"VOVEDADAV_CONFIG", config}});
		ASSERT_TRUE(term.started());
		term.type(keys);
		EXPECT_TRUE(term.readUntil([&] { return readFile(log).find("sound-open") != std::string::npos; }, 100))
		    << readFile(log);
		term.type("\x1b"); // an Escape on its own leaves
		EXPECT_EQ(term.finish(), 0);
	}
}
