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
#include <filesystem>
#include <functional>

#include "support/audio.h"
#include "support/boxhost_run.h"
#include "support/live_host.h"
#include "support/tempdir.h"

namespace
{
// The byte counts of the device's closings, in order.
std::vector<long> closings(const std::vector<std::string>& lines)
{
	std::vector<long> bytes;
	for (const std::string& line : lines)
		if (startsWith(line, "sound-close "))
			bytes.push_back(std::stol(line.substr(12)));
	return bytes;
}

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

	LiveHost host() { return LiveHost(config, {"--realtime", "--audio-out", capture}, tmp / "host.err"); }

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
	// One round: gone.mp3 is refused before it gets a child.
	EXPECT_EQ(count(run.log, "child-start "), 2);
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

// A round of entries that cannot be opened goes through the list in its order,
// each reported once, and halts on the last; keys are read meanwhile: red stops
// it on the way (the script's next line is taken while the loop is idle).
TEST_F(E2eHandover, RoundOfUnopenableEntriesEndsReportedInOrderAndRedStopsIt)
{
	const int entries = 20000;
	// Numbered to keep their order in the list, which is sorted by name.
	const auto entry = [&](int i) {
		char name[32];
		std::snprintf(name, sizeof name, "gone/%05d.%s", i, i % 2 ? "ogg" : "mp3");
		return tmp / name;
	};
	std::string list;
	for (int i = 0; i < entries; ++i)
		list += entry(i) + "\n";
	tmp.write("music/list.m3u", list);
	HostOptions options;
	options.script = "key down\nkey ok\nwait debug 600000\nscreen\nkey cancel\n";
	options.config = config;
	options.args = {"--audio-out", capture, "--realtime"};
	options.timeoutSeconds = 600;
	const HostRun run = runBoxhost(options);
	EXPECT_EQ(run.status, 0) << run.err;
	EXPECT_EQ(count(run.log, "debug playback halted: none of the 20000 entries reached the sound device"), 1);
	EXPECT_EQ(count(run.log, "child-start "), 0);
	std::vector<std::string> reported;
	for (const std::string& line : run.log)
		if (startsWith(line, "err Error opening file "))
			reported.push_back(line.substr(23));
	ASSERT_EQ(reported.size(), static_cast<size_t>(entries));
	for (int i : {0, 1, entries / 2, entries - 1})
		EXPECT_EQ(reported[i], entry(i));
	EXPECT_EQ(count(run.log, "out error open id3 file"), entries / 2); // the MPEG player's tags come first
	ASSERT_EQ(run.screens.size(), 1u);
	EXPECT_TRUE(hasRow(run.screens[0], ">" + entry(entries - 1))) << run.screens[0];

	options.script = "key down\nkey ok\nkey red\nscreen\nkey cancel\n";
	const HostRun stopped = runBoxhost(options);
	EXPECT_EQ(stopped.status, 0) << stopped.err;
	EXPECT_EQ(count(stopped.log, "debug playback halted"), 0);
	EXPECT_LT(count(stopped.log, "err Error opening file "), entries);
	ASSERT_EQ(stopped.screens.size(), 1u);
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

// Keys sent back to back, without waiting for anything, while a track plays
// and in the moment between two tracks: every up or down is a skip, ok only
// switches the view, the highlighted row ends on the track that plays, and no
// track is started more than once per key.
TEST_F(E2eHandover, KeysBackToBackAreSkipsAndTheCursorEndsOnThePlayingTrack)
{
	// Rows: "[go up]", two folders, a.mp3 ... e.mp3. In "ends", a.mp3 lasts
	// half a second and the keys come as it ends.
	const char* names[] = {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3"};
	for (const char* folder : {"plays", "ends"})
	{
		tmp.mkdir(std::string("music/") + folder + "/dir1");
		tmp.mkdir(std::string("music/") + folder + "/dir2");
		for (const char* name : names)
		{
			const std::string file = music + "/" + folder + "/" + name;
			if (std::string(folder) == "ends" && std::string(name) == "a.mp3")
				makeTrack(file, 0.5, "sine 660", std::string("Title ") + name, "Tester");
			else if (std::string(folder) == "ends")
				std::filesystem::copy_file(music + "/plays/" + name, file);
			else
				makeLongTrack(file, 2, 60, "sine 440", std::string("Title ") + name, "Tester");
		}
	}
	struct Case
	{
		const char* name;
		const char* folder;
		const char* keys;    // d down, u up, o ok, from a.mp3 playing or just ended
		const char* playing; // the track that plays after them, highlighted
		bool info;           // the information view is shown after them
		long maxStarts;      // children started in all, a.mp3's included
	};
	const Case cases[] = {
	    {"TwoDowns", "plays", "dd", "c.mp3", false, 3},
	    {"TenDownsRoundTwice", "plays", "dddddddddd", "a.mp3", false, 11},
	    {"ThreeUpsOverTheTop", "plays", "uuu", "c.mp3", false, 4},
	    {"DownUpDown", "plays", "dud", "b.mp3", false, 4},
	    {"DownThenOk", "plays", "do", "b.mp3", true, 2},
	    {"OkTwiceThenUp", "plays", "doou", "a.mp3", false, 3},
	    {"InTheViewDownIsNoSkip", "plays", "uod", "e.mp3", true, 2},
	    {"TwoDownsAsItEnds", "ends", "dd", "d.mp3", false, 4},
	    {"OkAsItEnds", "ends", "o", "b.mp3", true, 2},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		config = tmp.write("settings", "random=0\nbackground=0\npath=" + music + "/" + c.folder + "\n");
		LiveHost h = host();
		h.send("key down\nkey down\nkey down\nkey ok");
		if (std::string(c.folder) == "ends")
		{
			h.send("wait child-end"); // the keys then follow a.mp3's end at once
		}
		else
		{
			ASSERT_NE(h.until("sound-open"), "") << hostErrors();
		}
		std::string keys;
		for (const char* k = c.keys; *k; ++k)
			keys += *k == 'd' ? "key down\n" : *k == 'u' ? "key up\n" : "key ok\n";
		h.send(keys.substr(0, keys.size() - 1));
		std::string shown = h.screen(); // taken once the last key has been handled
		ASSERT_NE(shown, "") << hostErrors();

		// a.mp3 that ended is heard to its end, which may be still to come.
		if (std::string(c.folder) == "ends" && count(h.lines, "sound-close") == 0)
		{
			ASSERT_NE(h.until("sound-close"), "") << hostErrors();
		}
		// Every track stopped by a key was closed before the next key; one
		// still open is the track that plays, else it is yet to start.
		if (count(h.lines, "sound-open") == count(h.lines, "sound-close"))
		{
			ASSERT_NE(h.until("sound-open"), "") << hostErrors();
		}
		EXPECT_EQ(hasRow(shown, "VALUES="), c.info) << shown;
		if (c.info)
		{
			h.send("key ok");
			shown = h.screen();
		}
		EXPECT_TRUE(hasRow(shown, std::string(">") + c.playing)) << shown;
		h.send("key ok");
		shown = h.screen();
		EXPECT_TRUE(hasRow(shown, std::string("TITLE=Title ") + c.playing)) << shown;
		h.send("key cancel");
		EXPECT_EQ(h.finish(), 0) << hostErrors();
		EXPECT_LE(count(h.lines, "child-start "), c.maxStarts) << ::testing::PrintToString(h.lines);
	}
}

// Playlist entries as other players write them: "./x", "../a/b" and "d/y"
// lie beside the playlist, an absolute name is taken as it is; each plays whole,
// in name order.
TEST_F(E2eHandover, RelativePlaylistEntriesPlayFromThePlaylistsFolder)
{
	const std::string lists = tmp.mkdir("music/lists");
	const std::string absolute = tmp / "elsewhere/abs.mp3";
	tmp.mkdir("elsewhere");
	tmp.mkdir("music/other");
	tmp.mkdir("music/lists/d");
	// Name order: "../other/01.mp3", "./x.mp3", the absolute name, "d/y.mp3".
	const std::vector<std::pair<std::string, std::string>> entries = {
	    {"../other/01.mp3", music + "/other/01.mp3"},
	    {"./x.mp3", lists + "/x.mp3"},
	    {absolute, absolute},
	    {"d/y.mp3", lists + "/d/y.mp3"}};
	double seconds = 0.3;
	std::string m3u = "#EXTM3U\n";
	for (const auto& [entry, file] : entries)
	{
		makeTrack(file, seconds, "sine 440", "Title", "Tester");
		seconds += 0.2;
		m3u += entry + "\n";
	}
	tmp.write("music/lists/list.m3u", m3u);
	HostOptions options;
	std::string script = "key down\nkey down\nkey ok\n"; // past "[DIR] d"
	for (size_t i = 0; i < entries.size(); ++i)
		script += "wait sound-open\nwait sound-close\n";
	options.script = script + "key cancel\n";
	options.config = tmp.write("settings", "random=0\nbackground=0\npath=" + lists + "\n");
	options.args = {"--audio-out", capture, "--realtime"};
	const HostRun run = runBoxhost(options);
	EXPECT_EQ(run.status, 0) << run.err;
	EXPECT_EQ(run.err.find("Error opening file"), std::string::npos) << run.err;
	const std::vector<long> bytes = closings(run.log);
	ASSERT_GE(bytes.size(), entries.size()) << ::testing::PrintToString(run.log);
	for (size_t i = 0; i < entries.size(); ++i)
	{
		SCOPED_TRACE(entries[i].first);
		const long whole = wholeTrack(entries[i].second);
		EXPECT_TRUE(isWhole(bytes[i], whole)) << bytes[i] << " of " << whole;
	}
}

// Playback that halts by itself while the information view is shown brings
// the list back, with the cursor on the entry where it stopped: a round of
// failures, an entry no player takes, the only file deleted while it plays.
TEST_F(E2eHandover, AHaltInTheInformationViewShowsTheListAgain)
{
	struct Case
	{
		const char* name;
		std::vector<std::string> files; // name=bytes, or a name to get a short track
		const char* halt;               // the log line that tells the halt
		const char* stoppedOn;          // the row highlighted afterwards
		bool deleteFirst = false;       // delete the first track once it sounds
	};
	const std::string junk(20000, '\0');
	const Case cases[] = {
	    {"RoundOfFailures", {"list.m3u=gone.mp3\njunk.mp3\n", "junk.mp3=" + junk}, "debug playback halted", "junk.mp3"},
	    {"NoPlayerTakesIt", {"list.m3u=a.mp3\nsong.wav\n", "a.mp3", "song.wav=RIFF"}, "child-start", "song.wav"},
	    {"OnlyFileDeleted", {"a.mp3"}, "debug playback halted", "a.mp3", true},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const std::string folder = tmp.mkdir(std::string("music/") + c.name);
		for (const std::string& file : c.files)
		{
			const size_t equals = file.find('=');
			if (equals != std::string::npos)
				tmp.write(std::string("music/") + c.name + "/" + file.substr(0, equals), file.substr(equals + 1));
			else
				makeTrack(folder + "/" + file, 0.5, "sine 440", "Title " + file, "Tester");
		}
		config = tmp.write("settings", "random=0\nbackground=0\npath=" + folder + "\n");
		LiveHost h = host();
		h.send("key down\nkey ok\nkey ok"); // play the first entry, then show its view
		if (c.deleteFirst)
		{
			ASSERT_NE(h.until("sound-open"), "") << hostErrors();
			ASSERT_EQ(unlink((folder + "/" + c.files[0]).c_str()), 0);
		}
		// The halt is the last thing playback does; "child-start" is the second
		// entry's, which nothing will end.
		const std::string halt = c.halt;
		long seen = 0;
		ASSERT_NE(h.until([&](const std::string& line) {
			return startsWith(line, halt) && (halt != "child-start" || ++seen == 2);
		}),
		          "")
		    << hostErrors();
		const std::string shown = h.screen();
		EXPECT_FALSE(hasRow(shown, "VALUES=")) << shown;
		EXPECT_TRUE(hasRow(shown, std::string(">") + c.stoppedOn)) << shown;
		h.send("key cancel");
		EXPECT_EQ(h.finish(), 0) << hostErrors();
	}
}

// The information view opened before the track has its values, by an ok 0 to
// 60 ms after the ok that started it or by an ok in the hand-over from one
// track to the next, fills itself once they come: it names the track heard.
// After the first sound the values are in the player; the view polls every
// 20 ms and the host fires timers in the order they fall due, so the poll
// comes before the end of the longer sleep however slow the machine.
TEST_F(E2eHandover, InformationViewOpenedBeforeTheValuesFillsItself)
{
	makeLongTrack(music + "/a.mp3", 2, 60, "sine 440", "Quick", "Tester");
	makeTrack(music + "/b.mp3", 1, "sine 330", "Short", "Tester");
	const auto expectViewOf = [](const std::string& shown, const std::string& title) {
		EXPECT_TRUE(hasRow(shown, "TITLE=" + title)) << shown;
		EXPECT_TRUE(hasRow(shown, "TIME= 2:0")) << shown;
		EXPECT_TRUE(hasRow(shown, "VALUES= 128kbs / 44.1KHz")) << shown;
		EXPECT_TRUE(hasRow(shown, "ARTIST=Tester")) << shown;
	};
	// Screens, each printed once the host is idle again, until the view
	// shows the track's values (the poll that fills it is the host's timer),
	// or a bound of screens against a view that never fills.
	const auto filledView = [](LiveHost& h) {
		std::string shown;
		for (int i = 0; i < 2000; ++i)
		{
			shown = h.screen();
			if (shown.empty() || (hasRow(shown, "ARTIST=Tester") && hasRow(shown, "TIME= 2:0")))
				break;
		}
		return shown;
	};
	for (const int gap : {0, 20, 60})
	{
		SCOPED_TRACE(gap);
		LiveHost h = host();
		h.send("key down\nkey ok\n" + (gap > 0 ? "sleep " + std::to_string(gap) + "\n" : std::string()) + "key ok");
		ASSERT_NE(h.until("sound-open"), "") << hostErrors();
		expectViewOf(filledView(h), "Quick");
		h.send("key cancel");
		EXPECT_EQ(h.finish(), 0) << hostErrors();
	}
	// b.mp3 ends and hands over to a.mp3.
	LiveHost h = host();
	h.send("key down\nkey down\nkey ok");
	ASSERT_NE(h.until("child-end"), "") << hostErrors();
	h.send("key ok");
	ASSERT_NE(h.until("sound-open"), "") << hostErrors();
	expectViewOf(filledView(h), "Quick");
	h.send("key cancel");
	EXPECT_EQ(h.finish(), 0) << hostErrors();
}
