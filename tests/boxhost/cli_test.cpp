// The box host's command line, exit statuses, log and idle behaviour, run as a
// real child process with small probe plug-ins.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/boxhost_run.h"
#include "support/tempdir.h"

namespace
{
HostRun probe(const std::string& what, const std::string& script, std::vector<std::string> args = {})
{
	HostOptions options;
	options.plugin = PROBE_PLUGIN;
	options.env["BOXHOST_PROBE"] = what;
	options.script = script;
	options.args = std::move(args);
	return runBoxhost(options);
}

bool logHas(const HostRun& run, const std::string& line)
{
	for (const std::string& l : run.log)
		if (l == line)
			return true;
	return false;
}

struct UsageCase
{
	const char* name;
	std::vector<std::string> args;
	std::string message;
};

class BadUsage : public ::testing::TestWithParam<UsageCase>
{
};
} // namespace

TEST_P(BadUsage, ExitsWithTwoAndSaysWhy)
{
	HostOptions options;
	options.commandLine = GetParam().args;
	const HostRun run = runBoxhost(options);
	EXPECT_EQ(run.status, 2);
	EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, BadUsage,
    ::testing::Values(UsageCase{"NoPlugin", {"--log", "/dev/null"}, "no plug-in given"},
                      UsageCase{"UnknownOption", {"--bogus", PROBE_PLUGIN}, "unknown option --bogus"},
                      UsageCase{"BadFontsize", {"--fontsize", "big", PROBE_PLUGIN}, "--fontsize needs a positive number"},
                      UsageCase{"ScriptWithoutFile", {PROBE_PLUGIN, "--script"}, "--script needs a value"},
                      UsageCase{"MissingPlugin", {"--script", "/dev/null", "/no/such/plugin.so"}, "cannot load the plug-in"},
                      UsageCase{"NotAPlugin", {"--script", "/dev/null", NOENTRY_PLUGIN}, "no plugin_exec"},
                      UsageCase{"UnwritableAudioOut", {"--script", "/dev/null", "--audio-out", "/no/such/dir/cap.raw", PROBE_PLUGIN},
                                "cannot write in /no/such/dir/"}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

// One line and a hint, not the whole text; -h is --help.
TEST(HostUsage, BadUsageIsShortAndVersionNamesBoth)
{
	HostOptions options;
	options.commandLine = {"--bogus", PROBE_PLUGIN};
	const HostRun bad = runBoxhost(options);
	EXPECT_EQ(bad.err, "boxhost: unknown option --bogus\nTry 'boxhost --help' for more information.\n");
	options.commandLine = {"--version"};
	const HostRun version = runBoxhost(options);
	EXPECT_EQ(version.status, 0);
	EXPECT_EQ(version.out.rfind("boxhost " VOVE_VERSION "\nvovedadav.so " VOVE_VERSION, 0), 0u) << version.out;
	options.commandLine = {"--help"};
	const HostRun help = runBoxhost(options);
	options.commandLine = {"-h"};
	const HostRun h = runBoxhost(options);
	EXPECT_EQ(h.status, 0);
	EXPECT_EQ(h.out.rfind("usage: boxhost", 0), 0u) << h.out << h.err;
	EXPECT_EQ(h.out, help.out);
}

TEST(HostExit, StatusFollowsThePluginsResult)
{
	EXPECT_EQ(probe("return 0", "").status, 0);
	EXPECT_EQ(probe("return 5", "").status, 1);
	EXPECT_EQ(probe("window", "key cancel\n").status, 0); // cancel closed the window with -1
}

TEST(HostExit, ScriptEndingFirstGivesThreeAtOnce)
{
	const HostRun run = probe("window", "# nothing but a comment\n\n");
	EXPECT_EQ(run.status, 3);
	EXPECT_FALSE(run.err.empty());
}

TEST(HostExit, BadScriptLineIsReported)
{
	const std::pair<const char*, const char*> cases[] = {
	    {"key purple\n", "unknown key \"purple\""},
	    {"wait\n", "wait needs the first word of a log line"},
	    {"wait child-end soon\n", "wait takes a word and a number of milliseconds"},
	};
	for (const auto& [line, message] : cases)
	{
		const HostRun run = probe("window", line);
		EXPECT_EQ(run.status, 2) << line;
		EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
	}
}

TEST(HostScreen, WindowTitleStandsAboveItsClientArea)
{
	const HostRun run = probe("window", "screen\nkey cancel\n");
	ASSERT_EQ(run.status, 0) << run.err;
	ASSERT_EQ(run.screens.size(), 1u);
	const std::vector<std::string> lines = screenLines(run.screens[0]);
	ASSERT_EQ(lines.size(), 24u);
	// Client area at (90, 96): column 10, row 4; the title one row above.
	EXPECT_EQ(lines[3].find("Probe"), 10u) << run.screens[0];
}

TEST(HostLog, SkinValueAndDecoderWords)
{
	const HostRun withFont = probe("report", "", {"--fontsize", "26"});
	EXPECT_EQ(withFont.status, 0) << withFont.err;
	EXPECT_TRUE(logHas(withFont, "debug fontsize 26"));
	EXPECT_TRUE(logHas(withFont, "decoder-set 0x100 0x1ffe"));
	EXPECT_TRUE(logHas(probe("report", ""), "debug fontsize -1"));
}

TEST(HostLog, ChildStartAndEndWithTheProcessId)
{
	const HostRun run = probe("cat", "key cancel\n");
	ASSERT_EQ(run.status, 0) << run.err;
	pid_t pid = -1;
	for (const std::string& line : run.log)
		if (line.rfind("child-start ", 0) == 0)
		{
			pid = std::stoi(line.substr(12));
			EXPECT_EQ(line, "child-start " + std::to_string(pid) + " /bin/cat /dev/zero");
		}
	ASSERT_GT(pid, 0);
	EXPECT_TRUE(logHas(run, "child-end " + std::to_string(pid)));
	EXPECT_TRUE(::kill(pid, 0) < 0 && errno == ESRCH);
}

// The plug-in's lines go into the log, never into standard output between
// the screen dumps; its error lines also reach standard error.
TEST(HostLog, PluginOutputAsOutAndErrLines)
{
	const HostRun run = probe("print", "screen\nkey cancel\n");
	ASSERT_EQ(run.status, 0) << run.err;
	EXPECT_TRUE(logHas(run, "out probe says hello")) << run.log.size();
	EXPECT_TRUE(logHas(run, "err probe failed: on purpose"));
	EXPECT_EQ(run.out.find("probe"), std::string::npos) << run.out;
	ASSERT_EQ(run.screens.size(), 1u);
	EXPECT_NE(run.err.find("probe failed: on purpose\n"), std::string::npos) << run.err;
}

namespace
{
pid_t startProbeHost(const std::string& probe, const std::string& script, const std::string& log)
{
	const pid_t host = fork();
	if (host == 0)
	{
		setenv("BOXHOST_PROBE", probe.c_str(), 1);
		const int quiet = open("/dev/null", O_WRONLY);
		dup2(quiet, 1);
		dup2(quiet, 2);
		execl(VOVE_BOXHOST, VOVE_BOXHOST, "--script", script.c_str(), "--log", log.c_str(), PROBE_PLUGIN,
		      static_cast<char*>(nullptr));
		_exit(127);
	}
	return host;
}

pid_t childStartedIn(const std::string& text)
{
	const size_t at = text.find("child-start ");
	return at == std::string::npos || text.find('\n', at) == std::string::npos ? -1 : std::stoi(text.substr(at + 12));
}

// The host ended by the signal: its status says so, its child is gone, and the
// log (read once the host has ended) names the child's end.
template <typename ReadLog>
void expectEndedBy(pid_t host, int signal, pid_t child, ReadLog readLog)
{
	int status = 0;
	ASSERT_EQ(waitpid(host, &status, 0), host);
	ASSERT_TRUE(WIFEXITED(status)) << status;
	EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
	EXPECT_TRUE(::kill(child, 0) < 0 && errno == ESRCH);
	EXPECT_NE(readLog().find("child-end " + std::to_string(child)), std::string::npos);
}
// The processor time a process and its threads have used, from /proc.
double cpuSecondsOf(pid_t pid)
{
	std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
	std::string line;
	std::getline(stat, line);
	std::istringstream fields(line.substr(line.rfind(')') + 2));
	std::string field;
	unsigned long long ticks = 0;
	for (int i = 3; i <= 15 && fields >> field; ++i)
		if (i == 14 || i == 15)
			ticks += std::stoull(field);
	return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}
// A host whose script holds it in its loop until a signal ends it, with a
// cat child; its log is a FIFO read here, so the child's start is seen as the
// host writes it.
struct HeldCatHost
{
	TempDir tmp;
	pid_t host = -1, child = -1;
	FILE* lines = nullptr;
	std::string text;
	char line[4096];

	void start()
	{
		const std::string log = tmp / "host.log";
		ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
		host = startProbeHost("cat", tmp.write("script", "wait child-end 600000\n"), log);
		lines = std::fopen(log.c_str(), "re");
		ASSERT_NE(lines, nullptr);
		while (child < 0 && std::fgets(line, sizeof line, lines))
		{
			text += line;
			child = childStartedIn(text);
		}
		ASSERT_GT(child, 0) << text;
	}
	// The log to the host's end.
	std::string rest()
	{
		while (lines && std::fgets(line, sizeof line, lines))
			text += line;
		return text;
	}
	~HeldCatHost()
	{
		if (lines)
			std::fclose(lines);
	}
};
} // namespace

// Three idle seconds, from the moment the host has started its child and gone
// back to its loop: a loop or child that spins would use about as much
// processor time. The window is a measure, not a wait for an event; start-up
// and exit, which a slow machine makes longer, are outside it.
TEST(HostIdle, SleepsInPollWithACatChildRunning)
{
	HeldCatHost h;
	ASSERT_NO_FATAL_FAILURE(h.start());
	const double before = cpuSecondsOf(h.host) + cpuSecondsOf(h.child);
	std::this_thread::sleep_for(std::chrono::seconds(3));
	const double used = cpuSecondsOf(h.host) + cpuSecondsOf(h.child) - before;
	::kill(h.host, SIGTERM);
	expectEndedBy(h.host, SIGTERM, h.child, [&] { return h.rest(); });
	EXPECT_LT(used, 1.0);
}

TEST(HostSignal, TerminationEndsTheChildrenAndSaysSo)
{
	HeldCatHost h;
	ASSERT_NO_FATAL_FAILURE(h.start());
	::kill(h.host, SIGTERM);
	expectEndedBy(h.host, SIGTERM, h.child, [&] { return h.rest(); });
}

// The plug-in never comes back to the loop: its GUI thread waits in
// pthread_join for a thread blocked on a FIFO. Each end signal still ends the
// host and its child.
TEST(HostSignal, EndsTheHostWhileThePlugInIsBlocked)
{
	for (int signal : {SIGTERM, SIGINT, SIGHUP})
	{
		TempDir tmp;
		const std::string fifo = tmp / "fifo";
		ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
		const std::string log = tmp / "host.log";
		const pid_t host = startProbeHost("blocked " + fifo, tmp.write("script", ""), log);
		// Opening the FIFO returns once the plug-in's thread has opened it, after
		// the child has started; the thread then blocks reading it.
		const int writer = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
		ASSERT_GE(writer, 0);
		const pid_t child = childStartedIn(readFile(log));
		ASSERT_GT(child, 0);
		::kill(host, signal);
		expectEndedBy(host, signal, child, [&] { return readFile(log); });
		close(writer);
	}
}
