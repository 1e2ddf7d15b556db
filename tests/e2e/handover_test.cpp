// The hand-over from track to track, end to end: the real box host at a sound
// card's pace, the plug-in and the OSS wrapper. Each test acts on the host's
// events (the sound device's openings and closings, children, debug lines).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "support/audio.h"
#include "support/boxhost_run.h"
#include "support/tempdir.h"

namespace
{
bool startsWith(const std::string& s, const std::string& start)
{
	return s.compare(0, start.size(), start) == 0;
}

long count(const std::vector<std::string>& lines, const std::string& start)
{
	long n = 0;
	for (const std::string& line : lines)
		n += startsWith(line, start);
	return n;
}

// The byte counts of the device's closings, in order.
std::vector<long> closings(const std::vector<std::string>& lines)
{
	std::vector<long> bytes;
	for (const std::string& line : lines)
		if (startsWith(line, "sound-close "))
			bytes.push_back(std::stol(line.substr(12)));
	return bytes;
}

// The box host driven line by line: the test writes the script as it goes and
// reads the host's events (its log, sent to standard output) as they come.
class LiveHost
{
public:
	LiveHost(const std::string& config, const std::string& capture, const std::string& errFile)
	{
		int in[2], out[2];
		if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC))
			return;
		pid = fork();
		if (pid == 0)
		{
			dup2(in[0], 0);
			dup2(out[1], 1);
			dup2(open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
			setenv("VOVEDADAV_CONFIG", config.c_str(), 1);
			execl(VOVE_BOXHOST, VOVE_BOXHOST, "--script", "-", "--log", "/dev/stdout", "--realtime", "--audio-out",
			      capture.c_str(), VOVE_PLUGIN, static_cast<char*>(nullptr));
			_exit(127);
		}
		close(in[0]);
		close(out[1]);
		script = in[1];
		events = out[0];
	}

	~LiveHost()
	{
		if (pid > 0)
		{
			kill(pid, SIGKILL);
			finish();
		}
	}

	void send(const std::string& line)
	{
		const std::string text = line + "\n";
		ASSERT_EQ(write(script, text.data(), text.size()), static_cast<ssize_t>(text.size()));
	}

	// Reads the host's lines up to the next one that `match` accepts and
	// returns it; empty when the host ended first, or after a minute so that a
	// broken test fails instead of hanging.
	std::string until(const std::function<bool(const std::string&)>& match)
	{
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
		for (;;)
		{
			const size_t end = pending.find('\n');
			if (end != std::string::npos)
			{
				const std::string line = pending.substr(0, end);
				pending.erase(0, end + 1);
				lines.push_back(line);
				if (match(line))
					return line;
				continue;
			}
			const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
			pollfd p = {events, POLLIN, 0};
			if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
				return "";
			char buffer[4096];
			const ssize_t n = read(events, buffer, sizeof buffer);
			if (n <= 0)
				return "";
			pending.append(buffer, static_cast<size_t>(n));
		}
	}

	std::string until(const std::string& start)
	{
		return until([&](const std::string& line) { return startsWith(line, start); });
	}

	// Ends the script, reads what is left and gives the exit status.
	int finish()
	{
		if (script >= 0)
			close(script);
		script = -1;
		until([](const std::string&) { return false; });
		int status = 0;
		waitpid(pid, &status, 0);
		pid = -1;
		close(events);
		return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	}

	std::vector<std::string> lines; // everything read so far

private:
	pid_t pid = -1;
	int script = -1;
	int events = -1;
	std::string pending;
};

class E2eHandover : public ::testing::Test
{
protected:
	TempDir tmp;
	std::string music = tmp.mkdir("music");
	std::string capture = tmp / "cap.raw";
	std::string config = tmp.write("settings", "random=0\nbackground=0\npath=" + music + "\n");

	void track(const std::string& name, double seconds, const std::string& synth)
	{
		makeTrack(music + "/" + name, seconds, synth, "Title " + name, "Artist " + name);
	}

	// Two minutes of MPEG: still playing when the next keys come.
	void longTrack(const std::string& name, const std::string& synth)
	{
		makeLongTrack(music + "/" + name, 2, 60, synth, "Title " + name, "Artist " + name);
	}

	LiveHost host() { return LiveHost(config, capture, tmp / "host.err"); }

	std::string hostErrors() { return readFile(tmp / "host.err"); }

	// The bytes the device takes for the whole of `name`, decoded independently,
	// give or take one MPEG frame (libmad plays the encoder's first frame too).
	static long wholeTrack(const std::string& file) { return static_cast<long>(referenceDecode(file).size() * 2); }

	static bool isWhole(long bytes, long whole) { return std::labs(bytes - whole) <= 1152 * 4; }

	// Checks the capture that holds `bytes` against the independent decode of `file`.
	void expectCaptureOf(long bytes, const std::string& file)
	{
		SCOPED_TRACE(file);
		for (const std::string& capture : captureFiles(this->capture))
			if (static_cast<long>(readFile(capture).size()) == bytes)
			{
				const Alignment a = align(loadCapture(capture, true), referenceDecode(file), 3 * 1152);
				EXPECT_GT(a.snrDb, 40.0);
				return;
			}
		ADD_FAILURE() << "no capture of " << bytes << " bytes";
	}
};
} // namespace

// Ok right after a skip, while the skipped track's end is still on its way,
// plays the chosen track to its end, and playback goes on after it.
TEST_F(E2eHandover, OkRightAfterASkipPlaysTheChosenTrackToItsEnd)
{
	longTrack("a.mp3", "sine 440");
	track("b.mp3", 1.5, "sine 660");
	const long whole = wholeTrack(music + "/b.mp3");
	LiveHost h = host();
	h.send("key down");
	h.send("key ok");
	ASSERT_NE(h.until("sound-open"), "") << hostErrors();
	h.send("key down");
	h.send("key ok");
	const std::string end = h.until([&](const std::string& line) {
		return startsWith(line, "sound-close ") && isWhole(std::stol(line.substr(12)), whole);
	});
	EXPECT_NE(end, "") << "b.mp3 was never played to its end";
	EXPECT_NE(h.until("sound-open"), "") << "nothing played after it";
	h.send("key cancel");
	EXPECT_EQ(h.finish(), 0) << hostErrors();
	// a.mp3, then b.mp3 once or twice (ok and the skip's own restart), then a.mp3.
	EXPECT_LE(count(h.lines, "child-start "), 4);
	if (!end.empty())
		expectCaptureOf(std::stol(end.substr(12)), music + "/b.mp3");
}

// A name with ".OGG" and ".MP3" in it starts the Vorbis player and hands over to
// the MPEG player; the stopped Vorbis thread ends no track, so a folder holding
// only x.mp3.ogg with MPEG audio plays it round like any single file.
TEST_F(E2eHandover, MpegDataNamedLikeOggPlaysRound)
{
	const std::string mpeg = tmp / "x.mp3"; // the reference decoders go by the name
	makeTrack(mpeg, 1, "sine 440", "Title x", "Artist x");
	tmp.write("music/x.mp3.ogg", readFile(mpeg));
	const long whole = wholeTrack(mpeg);
	std::string script = "key down\nkey ok\n";
	for (int i = 0; i < 2; ++i)
		script += "wait sound-open\nwait sound-close\n";
	HostOptions options;
	options.script = script + "key cancel\n";
	options.config = config;
	options.args = {"--audio-out", capture, "--realtime"};
	const HostRun run = runBoxhost(options);
	EXPECT_EQ(run.status, 0) << run.err;
	const std::vector<long> bytes = closings(run.log);
	ASSERT_GE(bytes.size(), 2u);
	EXPECT_TRUE(isWhole(bytes[0], whole)) << bytes[0] << " of " << whole;
	EXPECT_TRUE(isWhole(bytes[1], whole)) << bytes[1] << " of " << whole;
	EXPECT_LE(count(run.log, "child-start "), 3);
	expectCaptureOf(bytes[0], mpeg);
}

// A list whose every entry ends without a sound halts after one round and says
// why; one good file among the bad ones keeps the list playing round.
TEST_F(E2eHandover, RoundOfFailuresHaltsAndAGoodFileKeepsPlaying)
{
	tmp.write("music/junk.mp3", std::string(20000, '\0'));
	tmp.write("music/junk.ogg", "OggS but nothing of a stream");
	tmp.write("music/list.m3u", "gone.mp3\njunk.mp3\njunk.ogg\n");
	HostOptions options;
	options.script = "key down\nkey ok\nwait debug\nkey cancel\n";
	options.config = config;
	options.args = {"--audio-out", capture, "--realtime"};
	HostRun run = runBoxhost(options);
	EXPECT_EQ(run.status, 0) << run.err;
	EXPECT_EQ(count(run.log, "child-start "), 3); // one round
	EXPECT_EQ(count(run.log, "debug playback halted: none of the 3 entries reached the sound device"), 1)
	    << ::testing::PrintToString(run.log);
	EXPECT_EQ(count(run.log, "sound-open"), 0);

	track("good.mp3", 0.5, "sine 440");
	tmp.write("music/list.m3u", "gone.mp3\njunk.mp3\ngood.mp3\njunk.ogg\n");
	const long whole = wholeTrack(music + "/good.mp3");
	LiveHost h = host();
	h.send("key down");
	h.send("key ok");
	for (int round = 0; round < 3; ++round)
		ASSERT_NE(h.until([&](const std::string& line) {
			return startsWith(line, "sound-close ") && isWhole(std::stol(line.substr(12)), whole);
		}),
		          "")
		    << "round " << round << ": " << hostErrors();
	h.send("key cancel");
	EXPECT_EQ(h.finish(), 0) << hostErrors();
	EXPECT_EQ(count(h.lines, "debug playback halted"), 0);
}

// The highlighted file is the one that plays: ok plays the row under the
// cursor, and skips and track ends put the cursor on the track that plays,
// across the wrap, so the next ok shows that track's information.
TEST_F(E2eHandover, TheHighlightedFileIsTheOneThatPlays)
{
	struct Case
	{
		const char* name;
		const char* shortTrack; // half a second; the others play for minutes
		const char* keys;       // before the track's information is looked at
		const char* playing;    // the title shown, and the row highlighted
	};
	const Case cases[] = {
	    // Up from "[go up]" onto the last file.
	    {"UpFromGoUp", "b.mp3", "key up\nkey ok\nwait sound-open\n", "c.mp3"},
	    // Up from the first file and down again: the first file is highlighted.
	    {"UpAndDownAgain", "b.mp3", "key down\nkey down\nkey down\nkey up\nkey down\nkey ok\nwait sound-open\n",
	     "a.mp3"},
	    // Skip back from the first file across the wrap onto the last, whose end
	    // wraps on to the first.
	    {"SkipBackAndEnd", "c.mp3",
	     "key down\nkey down\nkey down\nkey ok\nwait sound-open\nkey up\nwait sound-open\nwait sound-close\n"
	     "wait sound-open\n",
	     "a.mp3"},
	    // Skip forward from the first file after the last one's end.
	    {"SkipAfterTheWrap", "c.mp3",
	     "key up\nkey ok\nwait sound-open\nwait sound-close\nwait sound-open\nkey down\nwait sound-open\n", "b.mp3"},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		// Rows: "[go up]", two folders, then a.mp3, b.mp3 and c.mp3.
		const std::string folder = tmp.mkdir(std::string("music/") + c.name);
		tmp.mkdir(std::string("music/") + c.name + "/dir1");
		tmp.mkdir(std::string("music/") + c.name + "/dir2");
		for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
			if (std::string(name) == c.shortTrack)
				makeTrack(folder + "/" + name, 0.5, "sine 660", std::string("Title ") + name, "Tester");
			else
				makeLongTrack(folder + "/" + name, 2, 60, "sine 440", std::string("Title ") + name, "Tester");
		HostOptions options;
		options.script = std::string(c.keys) + "screen\nkey ok\nscreen\nkey cancel\n";
		options.config = tmp.write("settings", "random=0\nbackground=0\npath=" + folder + "\n");
		options.args = {"--audio-out", capture, "--realtime"};
		const HostRun run = runBoxhost(options);
		EXPECT_EQ(run.status, 0) << run.err;
		ASSERT_EQ(run.screens.size(), 2u) << run.err;
		bool highlighted = false;
		for (const std::string& row : trimmedRows(run.screens[0]))
			highlighted |= row.find(std::string(">") + c.playing) != std::string::npos;
		EXPECT_TRUE(highlighted) << run.screens[0];
		bool shown = false;
		for (const std::string& row : trimmedRows(run.screens[1]))
			shown |= row.find(std::string("TITLE=Title ") + c.playing) != std::string::npos;
		EXPECT_TRUE(shown) << run.screens[1];
	}
}

// Going up from a missing start folder lists its parent; the setup dialog then
// saves the short path.
TEST_F(E2eHandover, GoUpLeavesAMissingFolderAndTheShortPathIsSaved)
{
	tmp.mkdir("music/rock");
	tmp.write("settings", "random=0\nbackground=0\npath=" + music + "/gone\n");
	HostOptions options;
	options.script = "key ok\nkey down\nkey ok\nkey ok\nscreen\nkey blue\nkey green\nkey cancel\n";
	options.config = config;
	const HostRun run = runBoxhost(options);
	EXPECT_EQ(run.status, 0) << run.err;
	ASSERT_EQ(run.screens.size(), 1u);
	bool listed = false;
	for (const std::string& row : trimmedRows(run.screens[0]))
		listed |= row.find("[DIR] rock") != std::string::npos;
	EXPECT_TRUE(listed) << run.screens[0];
	EXPECT_EQ(readFile(config), "random=0\nbackground=0\npath=" + music + "\n");
}

// A save that fails says so and why in a message box; the dialog stays open,
// and leaving it then keeps the old settings.
TEST_F(E2eHandover, FailedSaveIsToldAndTheDialogStaysOpen)
{
	HostOptions options;
	options.config = tmp / "no-such-folder/settings";
	options.script = "key blue\nkey green\nscreen\nkey ok\nscreen\nkey cancel\nscreen\nkey cancel\n";
	const HostRun run = runBoxhost(options);
	EXPECT_EQ(run.status, 0) << run.err;
	ASSERT_EQ(run.screens.size(), 3u);
	const std::string box = run.screens[0];
	EXPECT_NE(box.find("The settings were not saved:"), std::string::npos) << box;
	EXPECT_NE(box.find("No such file or directory"), std::string::npos) << box;
	EXPECT_NE(run.screens[1].find("use random playlist"), std::string::npos) << run.screens[1]; // still open
	EXPECT_EQ(run.screens[2].find("use random playlist"), std::string::npos) << run.screens[2];
	EXPECT_NE(run.screens[2].find("[go up]"), std::string::npos) << run.screens[2];
}
