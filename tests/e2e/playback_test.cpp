// Playback end to end: the real box host, the plug-in, the OSS wrapper and
// ALSA's file PCM; every captured track is checked against an independent decoder.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>

#include "support/audio.h"
#include "support/boxhost_run.h"
#include "support/tempdir.h"

namespace
{
bool endsWith(const std::string& s, const std::string& end)
{
	return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

bool hasRow(const std::string& screen, const std::string& text)
{
	for (const std::string& row : trimmedRows(screen))
		if (row.find(text) != std::string::npos)
			return true;
	return false;
}

bool processAlive(pid_t pid)
{
	std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
	std::string line;
	if (!std::getline(stat, line))
		return false;
	const size_t close = line.rfind(')');
	return close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'Z';
}

std::vector<pid_t> childStarts(const HostRun& run)
{
	std::vector<pid_t> pids;
	for (const std::string& line : run.log)
		if (line.rfind("child-start ", 0) == 0)
			pids.push_back(std::stoi(line.substr(12)));
	return pids;
}

class E2ePlayback : public ::testing::Test
{
protected:
	TempDir tmp;
	std::string music = tmp.mkdir("music");
	std::string capture = tmp / "cap.raw";
	std::map<std::string, std::vector<int16_t>> references;

	void track(const std::string& name, double seconds, const std::string& synth)
	{
		makeTrack(music + "/" + name, seconds, synth, "Title " + name, "Artist " + name);
	}

	HostRun play(const std::string& script)
	{
		const std::string config = tmp.write("settings", "random=0\nbackground=0\npath=" + music + "\n");
		HostRun run = runBoxhost({script, config, {"--audio-out", capture}});
		EXPECT_EQ(run.status, 0) << run.err;
		return run;
	}

	// Sound that still plays when the next keys come, however fast the machine
	// decodes: two minutes of MPEG, or 90 s of Ogg (slow to encode).
	void longTrack(const std::string& name, const std::string& synth)
	{
		makeLongTrack(music + "/" + name, 2, endsWith(name, ".ogg") ? 45 : 60, synth, "Title " + name,
		              "Artist " + name);
	}

	// The length text of a 44.1 kHz track as an independent decoder measures it.
	std::string lengthText(const std::string& name)
	{
		const long seconds = static_cast<long>(reference(name).size() / 2 / 44100);
		char text[48];
		std::snprintf(text, sizeof text, "%ld:%02ld", seconds / 60, seconds % 60);
		return text;
	}

	const std::vector<int16_t>& reference(const std::string& name)
	{
		auto it = references.find(name);
		if (it == references.end())
			it = references.emplace(name, referenceDecode(music + "/" + name)).first;
		return it->second;
	}

	// Checks one capture against the independent decode of `name`: the same
	// audio, in order; a complete capture is as long as the reference, give or
	// take libmad's silent first (Info) frame.
	void expectCaptureOf(const std::string& file, const std::string& name, bool complete)
	{
		SCOPED_TRACE(file + " should hold " + name);
		const bool mpeg = endsWith(name, ".mp3");
		const std::vector<int16_t> ours = loadCapture(file, mpeg);
		const std::vector<int16_t>& ref = reference(name);
		ASSERT_GT(ours.size(), 2 * 4096u);
		const Alignment a = align(ours, ref, mpeg ? 3 * 1152 : 64);
		EXPECT_GT(a.snrDb, 40.0);
		if (complete)
			EXPECT_LE(std::labs(static_cast<long>(ours.size() / 2) - a.shift - static_cast<long>(ref.size() / 2)), 1152);
	}
};
} // namespace

// A folder of short tracks plays in list order, wraps around and goes on; an
// unrelated "cat" on the machine survives every track end.
TEST_F(E2ePlayback, FolderPlaysInListOrderAndWraps)
{
	track("a.mp3", 0.5, "sine 440");
	track("b.ogg", 0.5, "sine 660");
	track("c.mp3", 0.5, "square 330");

	int keepOpen[2];
	ASSERT_EQ(pipe(keepOpen), 0);
	const pid_t otherCat = fork();
	if (otherCat == 0)
	{
		dup2(keepOpen[0], 0);
		execl("/bin/cat", "cat", static_cast<char*>(nullptr));
		_exit(127);
	}
	close(keepOpen[0]);

	play("key down\nkey ok\nsleep 3000\nkey cancel\n");

	EXPECT_TRUE(processAlive(otherCat));
	kill(otherCat, SIGKILL);
	close(keepOpen[1]);
	waitpid(otherCat, nullptr, 0);

	const auto captures = captureFiles(capture);
	ASSERT_GE(captures.size(), 5u) << "the list did not wrap";
	const char* order[] = {"a.mp3", "b.ogg", "c.mp3"};
	for (size_t i = 0; i + 1 < captures.size() && i < 6; ++i)
		expectCaptureOf(captures[i], order[i % 3], true);
}

// Down while playing plays the next track, up the previous, across the wrap.
TEST_F(E2ePlayback, SkipsReachTheNeighboursAcrossTheWrap)
{
	longTrack("a.mp3", "sine 440");
	longTrack("b.ogg", "sine 660");
	longTrack("c.mp3", "square 330");
	play("key down\nkey ok\nsleep 150\nkey up\nsleep 150\nkey up\nsleep 150\nkey down\nsleep 150\nkey cancel\n");
	const auto captures = captureFiles(capture);
	ASSERT_EQ(captures.size(), 4u);
	const char* order[] = {"a.mp3", "c.mp3", "b.ogg", "c.mp3"};
	for (size_t i = 0; i < captures.size(); ++i)
		expectCaptureOf(captures[i], order[i], false);
}

TEST_F(E2ePlayback, StopEndsPlaybackAndOkPlaysTheSameTrackAgain)
{
	longTrack("a.mp3", "sine 440");
	longTrack("b.mp3", "sine 660");
	const HostRun run = play("key down\nkey down\nkey ok\nsleep 150\nkey red\nsleep 300\nscreen\nkey ok\nsleep 150\nkey cancel\n");
	ASSERT_EQ(run.screens.size(), 1u);
	EXPECT_TRUE(hasRow(run.screens[0], ">b.mp3")) << run.screens[0];
	const auto captures = captureFiles(capture);
	ASSERT_EQ(captures.size(), 2u);
	expectCaptureOf(captures[0], "b.mp3", false);
	expectCaptureOf(captures[1], "b.mp3", false);
}

TEST_F(E2ePlayback, OkWhilePlayingTogglesTheInformationView)
{
	makeLongTrack(music + "/a.mp3", 2, 60, "sine 440", "Long Tone", "Tester");
	const HostRun run = play("key down\nkey ok\nsleep 300\nkey ok\nscreen\nkey ok\nscreen\nkey cancel\n");
	ASSERT_EQ(run.screens.size(), 2u);
	const auto rows = trimmedRows(run.screens[0]);
	std::vector<std::string> info;
	for (const std::string& row : rows)
		for (const char* label : {"TIME= ", "TITLE=", "VALUES= ", "ARTIST=", "DATE=", "ALBUM=", "GENRE="})
			if (row.find(label) != std::string::npos)
				info.push_back(row);
	ASSERT_EQ(info.size(), 7u) << run.screens[0];
	EXPECT_NE(info[0].find("TIME= " + lengthText("a.mp3")), std::string::npos) << info[0];
	EXPECT_NE(info[1].find("TITLE=Long Tone"), std::string::npos);
	EXPECT_NE(info[2].find("VALUES= 128kbs / 44.1KHz / "), std::string::npos) << info[2];
	EXPECT_NE(info[3].find("ARTIST=Tester"), std::string::npos);
	EXPECT_FALSE(hasRow(run.screens[0], "a.mp3"));
	EXPECT_TRUE(hasRow(run.screens[1], "a.mp3")) << run.screens[1];
	EXPECT_EQ(captureFiles(capture).size(), 1u); // playback went on throughout
}

// Left and right end the track without starting another and switch between
// the compact and the normal window; the cursor stays where it was.
TEST_F(E2ePlayback, LeftAndRightStopPlaybackAndRelayout)
{
	longTrack("a.mp3", "sine 440");
	longTrack("b.mp3", "sine 660");
	const HostRun run =
	    play("key down\nkey down\nkey ok\nsleep 150\nkey left\nsleep 300\nscreen\nkey right\nscreen\nkey cancel\n");
	ASSERT_EQ(run.screens.size(), 2u);
	const std::vector<std::string> compact = screenLines(run.screens[0]);
	const std::vector<std::string> normal = screenLines(run.screens[1]);
	ASSERT_EQ(compact.size(), 24u);
	ASSERT_EQ(normal.size(), 24u);
	// Client areas at y 380 and 220: the title one row above rows 15 and 9.
	EXPECT_EQ(compact[14].find(" Vovedadav"), 11u) << run.screens[0];
	EXPECT_EQ(normal[8].find(" Vovedadav"), 11u) << run.screens[1];
	EXPECT_TRUE(hasRow(run.screens[0], ">b.mp3")) << run.screens[0];
	EXPECT_TRUE(hasRow(run.screens[1], ">b.mp3")) << run.screens[1];
	EXPECT_EQ(captureFiles(capture).size(), 1u); // no further track
	const auto children = childStarts(run);
	ASSERT_EQ(children.size(), 1u);
	EXPECT_FALSE(processAlive(children[0]));
}

// In the information view up and down move its cursor; they skip nothing.
TEST_F(E2ePlayback, UpAndDownInTheInformationViewDoNotSkip)
{
	longTrack("a.mp3", "sine 440");
	longTrack("b.mp3", "sine 660");
	const HostRun run = play("key down\nkey ok\nsleep 150\nkey ok\nkey down\nsleep 150\nscreen\nkey cancel\n");
	ASSERT_EQ(run.screens.size(), 1u);
	EXPECT_TRUE(hasRow(run.screens[0], ">TITLE=Title a.mp3")) << run.screens[0];
	EXPECT_EQ(captureFiles(capture).size(), 1u);
}

TEST_F(E2ePlayback, OggInformationShowsTheCommentsAsTheyStand)
{
	makeLongTrack(music + "/a.ogg", 2, 45, "sine 440", "Ogg Tone", "Tester");
	const HostRun run = play("key down\nkey ok\nsleep 100\nkey ok\nscreen\nkey cancel\n");
	ASSERT_EQ(run.screens.size(), 1u);
	EXPECT_TRUE(hasRow(run.screens[0], "TIME= 1:")) << run.screens[0];
	EXPECT_TRUE(hasRow(run.screens[0], "title=Ogg Tone"));
	EXPECT_TRUE(hasRow(run.screens[0], "artist=Tester"));
	EXPECT_FALSE(hasRow(run.screens[0], "TITLE="));
}

// From a playlist: a missing file is passed over; a name no player takes halts.
TEST_F(E2ePlayback, MissingFileIsSkippedAndUnknownTypeHalts)
{
	track("a.mp3", 0.5, "sine 440");
	track("b.mp3", 0.5, "sine 660");
	tmp.write("music/list.m3u", "a.mp3\nb.mp3\ngone.mp3\n");
	play("key down\nkey ok\nsleep 3000\nkey cancel\n");
	auto captures = captureFiles(capture);
	ASSERT_GE(captures.size(), 5u);
	const char* order[] = {"a.mp3", "b.mp3", nullptr};
	for (size_t i = 0; i + 1 < captures.size() && i < 6; ++i)
		if (order[i % 3])
			expectCaptureOf(captures[i], order[i % 3], true);
		else
			EXPECT_EQ(readFile(captures[i]).size(), 0u); // the device opened, the file did not

	for (const std::string& f : captures)
		std::remove(f.c_str());
	tmp.write("music/list.m3u", "a.mp3\nsong.wav\n");
	const HostRun run = play("key down\nkey ok\nsleep 1000\nkey cancel\n");
	captures = captureFiles(capture);
	ASSERT_EQ(captures.size(), 1u);
	expectCaptureOf(captures[0], "a.mp3", true);
	EXPECT_EQ(childStarts(run).size(), 2u);
}

TEST_F(E2ePlayback, CancelWhilePlayingLeavesNoChildBehind)
{
	longTrack("a.mp3", "sine 440");
	const HostRun run = play("key down\nkey ok\nsleep 150\nkey cancel\n");
	const auto children = childStarts(run);
	ASSERT_EQ(children.size(), 1u);
	for (pid_t pid : children)
		EXPECT_FALSE(processAlive(pid));
	EXPECT_EQ(captureFiles(capture).size(), 1u);
}
