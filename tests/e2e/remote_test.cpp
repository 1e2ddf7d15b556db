// The remote as people use it, end to end through the box host at a card's
// pace: pause and resume on the green key, the title that says what plays,
// the green button's place, and the script's waits the tests rely on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "support/audio.h"
#include "support/boxhost_run.h"
#include "support/tempdir.h"

namespace
{
size_t count(const std::vector<std::string>& log, const std::string& word)
{
	size_t n = 0;
	for (const std::string& line : log)
		n += line.rfind(word + " ", 0) == 0;
	return n;
}

bool hasRow(const std::string& screen, const std::string& text)
{
	for (const std::string& row : trimmedRows(screen))
		if (row.find(text) != std::string::npos)
			return true;
	return false;
}

// The window's title row, trimmed.
std::string titleRow(const std::string& screen)
{
	for (const std::string& row : trimmedRows(screen))
		if (row.rfind("Vovedadav", 0) == 0)
			return row;
	return "";
}

class Remote : public ::testing::Test
{
protected:
	TempDir tmp;
	std::string music = tmp.mkdir("music");
	std::string capture = tmp / "cap.raw";

	void track(const std::string& name, double seconds, const std::string& synth)
	{
		makeTrack(music + "/" + name, seconds, synth, "Title " + name, "Artist " + name);
	}

	HostRun play(const std::string& script, bool realtime, std::vector<std::string> args = {})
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
};
} // namespace

// Paused at its first sound and resumed later, a track reaches the device
// byte for byte as when it plays through; while it holds, the title says so
// and its time stands still, and the device stays open: one opening, no end.
TEST_F(Remote, PausedTrackSoundsAsAnUnpausedOne)
{
	track("a.mp3", 2, "sine 440");
	track("b.ogg", 2, "sine 660");
	for (const char* keys : {"key down\n", "key down\nkey down\n"})
	{
		SCOPED_TRACE(keys);
		play(std::string(keys) + "key ok\nwait sound-close\nkey cancel\n", false);
		const std::string whole = readFile(capture);
		const HostRun run = play(std::string(keys) +
		                             "key ok\nwait sound-open\nkey green\nscreen\nsleep 1500\nscreen\n"
		                             "key green\nwait sound-close\nkey cancel\n",
		                         true);
		ASSERT_EQ(run.screens.size(), 2u) << run.err;
		const std::string held = titleRow(run.screens[0]);
		EXPECT_NE(held.find("paused 0:00 / 0:02  Artist "), std::string::npos) << held;
		EXPECT_EQ(titleRow(run.screens[1]), held);
		EXPECT_TRUE(hasRow(run.screens[0], "g Play")) << run.screens[0];
		EXPECT_EQ(count(run.log, "sound-open"), 1u);
		EXPECT_TRUE(readFile(capture) == whole) << "the paused capture differs from the one played through";
	}
}

// Pause and resume among skips, the information view, a track's end and a
// stop: each track starts once and is heard once, a skip plays its neighbour
// at once, and without playback the window is as before and green does nothing.
TEST_F(Remote, PauseAmongSkipsViewsEndsAndStop)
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
	EXPECT_EQ(count(run.log, "sound-open"), 3u);
	EXPECT_EQ(count(run.log, "child-start"), 3u);

	// b, resumed, was heard whole: one capture is all of it.
	const std::vector<int16_t> ref = referenceDecode(music + "/b.ogg");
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
TEST_F(Remote, TitleShowsTheLengthAndTheTimePlayed)
{
	track("a.mp3", 5, "sine 440");
	const HostRun run = play("key down\nkey ok\nwait sound-open\nsleep 1100\nscreen\nsleep 2000\nscreen\nkey cancel\n", true);
	ASSERT_EQ(run.screens.size(), 2u) << run.err;
	const std::regex shown("Vovedadav  > 0:0([0-9]) / 0:05  Artist a\\.mp3 - Title a\\.mp3");
	std::smatch first, second;
	const std::string one = titleRow(run.screens[0]), two = titleRow(run.screens[1]);
	ASSERT_TRUE(std::regex_match(one, first, shown)) << one;
	ASSERT_TRUE(std::regex_match(two, second, shown)) << two;
	EXPECT_GT(std::stoi(second[1]), std::stoi(first[1]));
}

// The green button stands between the random and the setup button, which stay
// where they are, in both layouts and at a large font.
TEST_F(Remote, GreenButtonFitsBetweenTheOthers)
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
TEST_F(Remote, EachWaitTakesAnEventOfItsOwn)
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
		EXPECT_EQ(count(run.log, "sound-close"), c.status == 0 ? 2u : 1u) << c.playlist;
	}
}
