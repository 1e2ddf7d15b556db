// Playback end to end: the real box host, the plug-in, the OSS wrapper and the
// host's sound device. Tests that act while a track plays run the device at a
// sound card's pace (--realtime) and wait for its events; whole tracks are
// captured as fast as they decode and checked against an independent decoder.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>

#include "support/audio.h"
#include "support/boxhost_run.h"
#include "support/tempdir.h"

namespace
{
bool endsWith(const std::string& s, const std::string& end)
{
	return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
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

// A row of the play list: the name alone, or marked as selected.
bool hasListRow(const std::string& screen, const std::string& name)
{
	for (const std::string& row : trimmedRows(screen))
		if (row == name || row == ">" + name)
			return true;
	return false;
}

// The openings of the sound device that took sound. A track stopped at a
// card's pace before its first sound was heard makes no capture file.
size_t soundOpens(const HostRun& run)
{
	size_t opens = 0;
	for (const std::string& line : run.log)
		opens += line.rfind("sound-open ", 0) == 0;
	return opens;
}

// The window's title row, trimmed.
std::string titleRow(const std::string& screen)
{
	for (const std::string& row : trimmedRows(screen))
		if (row.rfind("Vovedadav", 0) == 0)
			return row;
	return "";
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

	HostRun play(const std::string& script, bool realtime, const std::vector<std::string>& args = {})
	{
		const std::string config = tmp.write("settings", "random=0\nbackground=0\npath=" + music + "\n");
		HostOptions options;
		options.script = script;
		options.config = config;
		options.args = {"--audio-out", capture};
		if (realtime)
			options.args.push_back("--realtime");
		options.args.insert(options.args.end(), args.begin(), args.end());
		HostRun run = runBoxhost(options);
		EXPECT_EQ(run.status, 0) << run.err;
		return run;
	}

	// At a sound card's pace: sound that still plays when the next keys come,
	// however loaded the machine: two minutes of MPEG, or 90 s of Ogg (slow to encode).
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
		const std::vector<int16_t> ours = loadCapture(file, mpeg || machineBigEndian);
		const std::vector<int16_t>& ref = reference(name);
		ASSERT_GT(ours.size(), 2 * 4096u);
		const Alignment a = align(ours, ref, mpeg ? 3 * 1152 : 64);
		EXPECT_GT(a.snrDb, 40.0);
		if (complete)
		{
			EXPECT_LE(std::labs(static_cast<long>(ours.size() / 2) - a.shift - static_cast<long>(ref.size() / 2)), 1152);
		}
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

	std::string script = "key down\nkey ok\n";
	for (int i = 0; i < 5; ++i)
		script += "wait sound-open\nwait sound-close\n"; // each pair: one more track played out
	play(script + "key cancel\n", false);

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

// Down while playing plays the next track, up the previous, across the wrap;
// the information view names each track as it starts.
TEST_F(E2ePlayback, SkipsReachTheNeighboursAcrossTheWrap)
{
	longTrack("a.mp3", "sine 440");
	longTrack("b.ogg", "sine 660");
	longTrack("c.mp3", "square 330");
	const std::string look = "wait sound-open\nkey ok\nscreen\nkey ok\n";
	const HostRun run = play("key down\nkey ok\n" + look + "key up\n" + look + "key up\n" + look + "key down\n" + look +
	                             "key cancel\n",
	                         true);
	ASSERT_EQ(run.screens.size(), 4u) << run.err;
	const char* titles[] = {"TITLE=Title a.mp3", "TITLE=Title c.mp3", "title=Title b.ogg", "TITLE=Title c.mp3"};
	for (size_t i = 0; i < 4; ++i)
		EXPECT_TRUE(hasRow(run.screens[i], titles[i])) << run.screens[i];
	EXPECT_EQ(soundOpens(run), 4u);
}

TEST_F(E2ePlayback, StopEndsPlaybackAndOkPlaysTheSameTrackAgain)
{
	longTrack("a.mp3", "sine 440");
	longTrack("b.mp3", "sine 660");
	const HostRun run = play("key down\nkey down\nkey ok\nwait sound-open\nkey red\nwait child-end\nscreen\n"
	                         "key ok\nwait sound-open\nkey ok\nscreen\nkey cancel\n",
	                         true);
	ASSERT_EQ(run.screens.size(), 2u) << run.err;
	EXPECT_TRUE(hasRow(run.screens[0], ">b.mp3")) << run.screens[0];
	EXPECT_TRUE(hasRow(run.screens[1], "TITLE=Title b.mp3")) << run.screens[1];
	EXPECT_EQ(soundOpens(run), 2u);
	EXPECT_EQ(childStarts(run).size(), 2u);
}

TEST_F(E2ePlayback, OkWhilePlayingTogglesTheInformationView)
{
	makeLongTrack(music + "/a.mp3", 2, 60, "sine 440", "Long Tone", "Tester");
	const HostRun run = play("key down\nkey ok\nwait sound-open\nkey ok\nscreen\nkey ok\nscreen\nkey cancel\n", true);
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
	EXPECT_FALSE(hasListRow(run.screens[0], "a.mp3"));
	EXPECT_TRUE(hasListRow(run.screens[1], "a.mp3")) << run.screens[1];
	EXPECT_EQ(soundOpens(run), 1u); // playback went on throughout
}

// Left and right end the track without starting another and switch between
// the compact and the normal window; the cursor stays where it was.
TEST_F(E2ePlayback, LeftAndRightStopPlaybackAndRelayout)
{
	longTrack("a.mp3", "sine 440");
	longTrack("b.mp3", "sine 660");
	const HostRun run =
	    play("key down\nkey down\nkey ok\nwait sound-open\nkey left\nwait child-end\nscreen\nkey right\nscreen\nkey cancel\n",
	         true);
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
	EXPECT_EQ(soundOpens(run), 1u); // no further track
	const auto children = childStarts(run);
	ASSERT_EQ(children.size(), 1u);
	EXPECT_FALSE(processAlive(children[0]));
}

// In the information view up and down move its cursor; they skip nothing.
TEST_F(E2ePlayback, UpAndDownInTheInformationViewDoNotSkip)
{
	longTrack("a.mp3", "sine 440");
	longTrack("b.mp3", "sine 660");
	const HostRun run = play("key down\nkey ok\nwait sound-open\nkey ok\nkey down\nscreen\nkey cancel\n", true);
	ASSERT_EQ(run.screens.size(), 1u);
	EXPECT_TRUE(hasRow(run.screens[0], ">TITLE=Title a.mp3")) << run.screens[0];
	EXPECT_EQ(childStarts(run).size(), 1u); // no second track was started
}

TEST_F(E2ePlayback, OggInformationShowsTheCommentsAsTheyStand)
{
	makeLongTrack(music + "/a.ogg", 2, 45, "sine 440", "Ogg Tone", "Tester");
	const HostRun run = play("key down\nkey ok\nwait sound-open\nkey ok\nscreen\nkey cancel\n", true);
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
	std::string script = "key down\nkey ok\n";
	for (int i = 0; i < 5; ++i)
		script += "wait sound-open\nwait sound-close\n";
	play(script + "key cancel\n", false);
	// gone.mp3 is passed over without opening the device.
	auto captures = captureFiles(capture);
	ASSERT_GE(captures.size(), 5u);
	const char* order[] = {"a.mp3", "b.mp3"};
	for (size_t i = 0; i + 1 < captures.size() && i < 6; ++i)
		expectCaptureOf(captures[i], order[i % 2], true);

	for (const std::string& f : captures)
		std::remove(f.c_str());
	tmp.write("music/list.m3u", "a.mp3\nsong.wav\n");
	// The second track's child starts after the first track was played out.
	const HostRun run = play("key down\nkey ok\nwait sound-close\nwait child-start\nkey cancel\n", false);
	captures = captureFiles(capture);
	ASSERT_EQ(captures.size(), 1u);
	expectCaptureOf(captures[0], "a.mp3", true);
	EXPECT_EQ(childStarts(run).size(), 2u);
}

TEST_F(E2ePlayback, CancelWhilePlayingLeavesNoChildBehind)
{
	longTrack("a.mp3", "sine 440");
	const HostRun run = play("key down\nkey ok\nwait sound-open\nkey cancel\n", true);
	const auto children = childStarts(run);
	ASSERT_EQ(children.size(), 1u);
	for (pid_t pid : children)
		EXPECT_FALSE(processAlive(pid));
	EXPECT_EQ(soundOpens(run), 1u);
}

// The device at a sound card's pace takes exactly the bytes the fast capture
// takes, and logs the opening with the format and the closing with the count.
TEST_F(E2ePlayback, PacedCaptureEqualsTheFastCapture)
{
	track("a.mp3", 3, "sine 440");
	const std::string script = "key down\nkey ok\nwait sound-close\nkey cancel\n";
	play(script, false);
	const std::string fast = readFile(capture);
	const HostRun run = play(script, true);
	const std::string paced = readFile(capture);
	ASSERT_GT(fast.size(), 3u * 176400 - 4608);
	EXPECT_TRUE(paced == fast) << paced.size() << " paced bytes, " << fast.size() << " fast";
	std::vector<std::string> sound = soundLines(run.log);
	// The folder plays round: on a slow machine the track's second start may
	// open the device again before the cancel key is taken.
	ASSERT_GE(sound.size(), 2u);
	sound.resize(2);
	const std::vector<std::string> expected = {"sound-open 44100 2 S16_BE", "sound-close " + std::to_string(paced.size())};
	EXPECT_EQ(sound, expected);
	expectCaptureOf(capture, "a.mp3", true);
}

// A rate change inside a track reaches the device as a card sees it: the
// opening at the first rate, the new format where the second part starts, and
// the close with every byte taken.
TEST_F(E2ePlayback, RateChangeInsideATrackIsLoggedAsTheDeviceSeesIt)
{
	std::ifstream joined(std::string(VOVE_FIXTURES) + "/joined.mp3", std::ios::binary);
	std::ofstream(music + "/joined.mp3", std::ios::binary) << joined.rdbuf();
	const HostRun run = play("key down\nkey ok\nwait sound-close\nkey cancel\n", false);
	const std::vector<std::string> sound = soundLines(run.log);
	// The folder plays round: the next opening may come before the cancel key.
	ASSERT_GE(sound.size(), 3u);
	EXPECT_EQ(sound[0].rfind("sound-open 22050 2", 0), 0u) << sound[0];
	EXPECT_EQ(sound[1].rfind("sound-format 44100 2", 0), 0u) << sound[1];
	EXPECT_EQ(sound[2], "sound-close " + std::to_string(readFile(capture).size()));
}

// A wait sees the device's events without --log; one that runs out ends the
// host with status 4 and names itself. The host leaves through the plug-in:
// the playing track is stopped, its device closed and its thread joined.
TEST_F(E2ePlayback, WaitThatRunsOutExitsWithFour)
{
	longTrack("a.mp3", "sine 440");
	const std::string config = tmp.write("settings", "random=0\nbackground=0\npath=" + music + "\n");
	const std::string script = tmp.write("script", "key down\nkey ok\nwait sound-open\nwait sound-close 100\nkey cancel\n");
	const std::string log = tmp / "host.log";
	HostOptions options;
	options.config = config;
	options.commandLine = {"--script", script, "--realtime", VOVE_PLUGIN};
	const HostRun run = runBoxhost(options);
	EXPECT_EQ(run.status, 4);
	EXPECT_NE(run.err.find("script line 4: wait sound-close ran out after 100 ms"), std::string::npos) << run.err;

	options.commandLine = {"--script", script, "--log", log, "--realtime", VOVE_PLUGIN};
	EXPECT_EQ(runBoxhost(options).status, 4);
	EXPECT_NE(readFile(log).find("\nsound-close "), std::string::npos) << readFile(log);
}

// Paused at its first sound and resumed later, a track reaches the device
// byte for byte as when it plays through; while it holds, the title says so
// and its time stands still over two rounds of its once-a-second refresh
// (the host's "tick" lines), and the device stays open: one opening, no end.
TEST_F(E2ePlayback, PausedTrackSoundsAsAnUnpausedOne)
{
	track("a.mp3", 2, "sine 440");
	track("b.ogg", 2, "sine 660");
	for (const char* keys : {"key down\n", "key down\nkey down\n"})
	{
		SCOPED_TRACE(keys);
		play(std::string(keys) + "key ok\nwait sound-close\nkey cancel\n", false);
		const std::string whole = readFile(capture);
		const HostRun run = play(std::string(keys) +
		                             "key ok\nwait sound-open\nkey green\nscreen\nwait tick\nwait tick\nscreen\n"
		                             "key green\nwait sound-close\nkey cancel\n",
		                         true);
		ASSERT_EQ(run.screens.size(), 2u) << run.err;
		const std::string held = titleRow(run.screens[0]);
		EXPECT_NE(held.find("paused 0:00 / 0:02  Artist "), std::string::npos) << held;
		EXPECT_EQ(titleRow(run.screens[1]), held);
		EXPECT_TRUE(hasRow(run.screens[0], "g Play")) << run.screens[0];
		// One opening up to the track's end (the next track may start before
		// the cancel). The device ran dry while the track held: that gap is
		// the pause, told as an underrun when the sound comes again.
		const std::vector<std::string> sound = soundLines(run.log);
		ASSERT_GE(sound.size(), 2u);
		EXPECT_EQ(sound[0].substr(0, sound[0].find(' ')), "sound-open");
		EXPECT_EQ(sound[1].substr(0, sound[1].find(' ')), "sound-close");
		EXPECT_TRUE(readFile(capture) == whole) << "the paused capture differs from the one played through";
	}
}

// Pause and resume among skips, the information view, a track's end and a
// stop: each track starts once and is heard once, a skip plays its neighbour
// at once, and without playback the window is as before and green does nothing.
TEST_F(E2ePlayback, PauseAmongSkipsViewsEndsAndStop)
{
	track("a.mp3", 1, "sine 440");
	track("b.ogg", 1, "sine 660");
	track("c.mp3", 1, "square 330");
	const HostRun run = play("key down\nkey ok\nwait sound-open\n"
	                         "key green\nkey down\nwait sound-open\nscreen\n" // skipped while paused
	                         "key green\nkey ok\nscreen\nkey ok\n"             // the view while paused
	                         "key green\nwait sound-close\n"                   // b plays to its end
	                         "wait sound-open\nkey green\nkey red\nwait child-end\nscreen\n"
	                         "key green\nscreen\nkey cancel\n",
	                         true);
	ASSERT_EQ(run.screens.size(), 4u) << run.err;
	EXPECT_TRUE(hasRow(run.screens[0], ">b.ogg")) << run.screens[0];
	EXPECT_NE(titleRow(run.screens[0]).find("> 0:"), std::string::npos) << run.screens[0];
	EXPECT_TRUE(hasRow(run.screens[0], "g Pause")) << run.screens[0];
	EXPECT_TRUE(hasRow(run.screens[1], "title=Title b.ogg")) << run.screens[1];
	EXPECT_NE(titleRow(run.screens[1]).find("paused 0:"), std::string::npos) << run.screens[1];
	EXPECT_EQ(titleRow(run.screens[2]), "Vovedadav");
	EXPECT_TRUE(hasRow(run.screens[2], ">c.mp3")) << run.screens[2];
	EXPECT_TRUE(hasRow(run.screens[2], "g Pause")) << run.screens[2];
	EXPECT_EQ(run.screens[3], run.screens[2]);
	EXPECT_EQ(soundOpens(run), 3u);
	EXPECT_EQ(childStarts(run).size(), 3u);

	// b, resumed, was heard whole: one capture is all of it.
	const std::vector<int16_t>& ref = reference("b.ogg");
	int whole = 0;
	for (const std::string& file : captureFiles(capture))
	{
		const std::vector<int16_t> ours = loadCapture(file, machineBigEndian);
		whole += std::labs(static_cast<long>(ours.size()) - static_cast<long>(ref.size())) <= 128 && snrDb(ours, ref) > 40;
	}
	EXPECT_EQ(whole, 1);
}

// Screens two seconds apart while a track plays: its length and a time
// played that has moved on.
TEST_F(E2ePlayback, TitleShowsTheLengthAndTheTimePlayed)
{
	// Long enough that a host held up between the screens is still playing it.
	track("a.mp3", 30, "sine 440");
	// Between the screens three changes of the title: the length may change
	// once (its estimate becomes its count), the time played the others.
	const HostRun run = play("key down\nkey ok\nwait sound-open\nwait title\nscreen\n"
	                         "wait title\nwait title\nwait title\nscreen\nkey cancel\n",
	                         true);
	ASSERT_EQ(run.screens.size(), 2u) << run.err;
	const std::regex shown("Vovedadav  > 0:([0-2][0-9]) / 0:30  Artist a\\.mp3 - Title a\\.mp3");
	std::smatch first, second;
	const std::string one = titleRow(run.screens[0]), two = titleRow(run.screens[1]);
	ASSERT_TRUE(std::regex_match(one, first, shown)) << one;
	ASSERT_TRUE(std::regex_match(two, second, shown)) << two;
	EXPECT_GT(std::stoi(second[1]), std::stoi(first[1]));
}

// The green button stands between the random and the setup button, which stay
// where they are, in both layouts and at a large font.
TEST_F(E2ePlayback, GreenButtonFitsBetweenTheOthers)
{
	std::vector<size_t> columns;
	for (const char* fontsize : {"20", "40"})
	{
		const HostRun run = play("screen\nkey left\nscreen\nkey cancel\n", false, {"--fontsize", fontsize});
		ASSERT_EQ(run.screens.size(), 2u) << run.err;
		for (const std::string& screen : run.screens)
		{
			std::string row;
			for (const std::string& line : screenLines(screen))
				if (line.find("red Stop") != std::string::npos)
					row = line;
			const size_t stop = row.find("red Stop"), random = row.find("yellow Random"), green = row.find("g Pause"),
			             setup = row.find("blue Setup");
			ASSERT_NE(green, std::string::npos) << screen;
			EXPECT_GT(green, random + std::string("yellow Random").size()) << row;
			EXPECT_LT(green + std::string("g Pause").size(), setup) << row;
			if (columns.empty())
				columns = {stop, random, setup};
			EXPECT_EQ((std::vector<size_t>{stop, random, setup}), columns) << row;
		}
	}
}

// Each wait takes its event: two waits for a closing wait for two closings,
// and a second wait after the only one runs out.
TEST_F(E2ePlayback, EachWaitTakesAnEventOfItsOwn)
{
	track("a.mp3", 0.5, "sine 440");
	track("b.mp3", 0.5, "sine 660");
	const struct
	{
		const char* playlist;
		int status;
	} cases[] = {{"a.mp3\nb.mp3\nsong.wav\n", 0}, {"a.mp3\nsong.wav\n", 4}};
	for (const auto& c : cases)
	{
		tmp.write("music/list.m3u", c.playlist);
		const std::string config = tmp.write("settings", "random=0\nbackground=0\npath=" + music + "\n");
		HostOptions options;
		options.script = "key down\nkey ok\nwait sound-close\nwait sound-close 3000\nkey cancel\n";
		options.config = config;
		options.args = {"--audio-out", capture};
		const HostRun run = runBoxhost(options);
		EXPECT_EQ(run.status, c.status) << c.playlist << run.err;
		size_t closings = 0;
		for (const std::string& line : run.log)
			closings += line.rfind("sound-close ", 0) == 0;
		EXPECT_EQ(closings, c.status == 0 ? 2u : 1u) << c.playlist;
	}
}
