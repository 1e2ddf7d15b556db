// The box host's terminal front end, run as a real child on a pseudo-terminal:
// what it draws is read from the terminal's other side, keys are written to it.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace
{
// The host with the probe plug-in's window on a pseudo-terminal of the given size.
class PtyHost
{
public:
	PtyHost(const char* termName, unsigned short columns, unsigned short rows)
	{
		winsize size{};
		size.ws_col = columns;
		size.ws_row = rows;
		pid = forkpty(&master, nullptr, nullptr, &size);
		if (pid == 0)
		{
			setenv("TERM", termName, 1);
			setenv("BOXHOST_PROBE", "window", 1);
			execl(VOVE_BOXHOST, VOVE_BOXHOST, PROBE_PLUGIN, static_cast<char*>(nullptr));
			_exit(127);
		}
	}

	~PtyHost()
	{
		if (pid > 0)
		{
			kill(pid, SIGKILL);
			waitpid(pid, nullptr, 0);
		}
		if (master >= 0)
			close(master);
	}

	bool started() const { return pid > 0 && master >= 0; }

	void signal(int number) { ASSERT_EQ(kill(pid, number), 0); }

	// Reads what the host draws until `text` has come, the terminal closed,
	// or a minute went by (the guard against a hang, not a pace).
	bool readUntil(const std::string& text)
	{
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
		while (seen.find(text, from) == std::string::npos)
		{
			const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
			pollfd fd{master, POLLIN, 0};
			if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0)
				return false;
			char bytes[4096];
			const ssize_t got = read(master, bytes, sizeof bytes);
			if (got <= 0)
			{
				closed = true; // EIO: the host and its terminal are gone
				return false;
			}
			seen.append(bytes, static_cast<size_t>(got));
		}
		from = seen.find(text, from) + text.size();
		return true;
	}

	void type(const std::string& keys) { ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }

	void resize(unsigned short columns, unsigned short rows)
	{
		winsize size{};
		size.ws_col = columns;
		size.ws_row = rows;
		ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0); // the host gets SIGWINCH
	}

	// Everything left on the terminal, then the exit status; a host still
	// running a minute later is ended and counts as killed.
	int finish()
	{
		readUntil(std::string(1, '\0')); // never drawn: reads to the end
		if (!closed)
			kill(pid, SIGKILL);
		int status = 0;
		if (waitpid(pid, &status, 0) != pid)
			return -1;
		pid = -1;
		return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	}

	std::string seen;

private:
	pid_t pid = -1;
	int master = -1;
	size_t from = 0;
	bool closed = false;
};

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
	    {"no-such-terminal", "boxhost: cannot use this terminal"},
	};
	for (const auto& c : cases)
	{
		PtyHost host(c.term, 80, 24);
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
	PtyHost host("xterm", 60, 20);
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
		PtyHost host("xterm", 80, 24);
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
			EXPECT_EQ(host.seen.find("did not return"), std::string::npos) << host.seen;
		EXPECT_NE(host.seen.rfind("\x1b[?1049l"), std::string::npos) << host.seen;
		EXPECT_EQ(host.seen.find("ThreadSanitizer"), std::string::npos) << host.seen;
	}
}
