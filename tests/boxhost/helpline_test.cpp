// The help line of the interactive host, in a real terminal (a pty): while
// the host's own sound device plays, it shows the time played by the device's
// clock, the rate and the channels.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>

#include "support/audio.h"
#include "support/tempdir.h"

namespace
{
class Terminal
{
public:
	pid_t pid = -1;
	int master = -1;
	std::string output;

	~Terminal()
	{
		if (pid > 0)
		{
			kill(pid, SIGKILL);
			waitpid(pid, nullptr, 0);
		}
		if (master >= 0)
			close(master);
	}

	void start(const std::vector<std::string>& argv, const std::string& probe,
	           const std::map<std::string, std::string>& env = {})
	{
		winsize size{};
		size.ws_row = 24;
		size.ws_col = 80;
		pid = forkpty(&master, nullptr, nullptr, &size);
		ASSERT_GE(pid, 0);
		if (pid == 0)
		{
			setenv("TERM", "xterm", 1);
			setenv("LC_ALL", "C.UTF-8", 1);
			setenv("BOXHOST_PROBE", probe.c_str(), 1);
			for (const auto& [name, value] : env)
				setenv(name.c_str(), value.c_str(), 1);
			std::vector<char*> args;
			for (const std::string& a : argv)
				args.push_back(const_cast<char*>(a.c_str()));
			args.push_back(nullptr);
			execv(args[0], args.data());
			_exit(127);
		}
	}

	// Reads the terminal until `done` says so; false when a minute passes or
	// the terminal closes first.
	template <class Done>
	bool readUntil(Done done)
	{
		const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
		while (!done())
		{
			const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
			if (left.count() <= 0)
				return false;
			pollfd fd = {master, POLLIN, 0};
			// The log is written without a word to the terminal: look again now and then.
			if (poll(&fd, 1, static_cast<int>(std::min<long>(left.count(), 100))) > 0)
			{
				char buffer[4096];
				const ssize_t got = read(master, buffer, sizeof buffer);
				if (got <= 0)
					return done(); // the host has gone
				output.append(buffer, static_cast<size_t>(got));
			}
		}
		return true;
	}
};
} // namespace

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
		Terminal term;
		if (silent)
			term.start({VOVE_BOXHOST, "--log", log, PROBE_PLUGIN}, "play", {{"ALSA_CONFIG_PATH", noCard}});
		else
			term.start({VOVE_BOXHOST, "--realtime", "--log", log, PROBE_PLUGIN}, "play");
		// The probe has played its 2.5 s to the end and keeps the device open.
		ASSERT_TRUE(term.readUntil([&] { return readFile(log).find("out probe played\n") != std::string::npos; }))
		    << readFile(log);
		// A new size draws the whole screen again, the help line in one piece.
		const size_t before = term.output.size();
		winsize size{};
		size.ws_row = 24;
		size.ws_col = 81;
		ioctl(term.master, TIOCSWINSZ, &size);
		// "\u25b6", or ">" where the host's C library knows no UTF-8 locale (the
		// box's under emulation); what counts is the device's clock, rate and channels.
		const std::string shown = std::string(" 0:02  44.1 kHz stereo") + (silent ? " silent (no sound card)" : "  ");
		const auto marked = [&] {
			return term.output.find("\u25b6" + shown, before) != std::string::npos ||
			       term.output.find(">" + shown, before) != std::string::npos;
		};
		EXPECT_TRUE(term.readUntil(marked)) << term.output.substr(before);

		ASSERT_EQ(write(term.master, "\x1b", 1), 1); // cancel closes the probe's window
		term.readUntil([] { return false; }); // to its end
		int status = -1;
		ASSERT_EQ(waitpid(term.pid, &status, 0), term.pid);
		term.pid = -1;
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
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
		const std::string log = tmp / ("log" + std::to_string(++run));
		Terminal term;
		term.start({VOVE_BOXHOST, "--realtime", "--audio-out", tmp / "cap.raw", "--log", log, VOVE_PLUGIN}, "",
		           {{"VOVEDADAV_CONFIG", config}});
		ASSERT_EQ(write(term.master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
		EXPECT_TRUE(term.readUntil([&] { return readFile(log).find("sound-open") != std::string::npos; }))
		    << readFile(log);
		ASSERT_EQ(write(term.master, "\x1b", 1), 1); // an Escape on its own leaves
		term.readUntil([] { return false; });
		int status = -1;
		ASSERT_EQ(waitpid(term.pid, &status, 0), term.pid);
		term.pid = -1;
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
	}
}
