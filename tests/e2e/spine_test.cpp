// The plug-in run end to end in the real box host: entry, main window and the
// decoder words around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>

#include "support/boxhost_run.h"
#include "support/tempdir.h"

namespace
{
// Keeps log order, which the caller relies on to tell the first setting from the last. The 12 is
// the length of "decoder-set " with its blank, so only the two words remain.
std::vector<std::string> decoderSets(const HostRun& run)
{
	std::vector<std::string> sets;
	for (const std::string& line : run.log)
		if (line.rfind("decoder-set ", 0) == 0)
			sets.push_back(line.substr(12));
	return sets;
}
} // namespace

TEST(E2eSpine, EmptyFolderShowsTheWindowAndLeavesWithZero)
{
	TempDir tmp;
	tmp.mkdir("music");
	// The slash binds tighter than the plus signs, so the path is joined before the line is put
	// together.
	const std::string config = tmp.write("settings", "random=0\nbackground=0\npath=" + tmp / "music" + "\n");
	const HostRun run = runBoxhost({"screen\nkey cancel\n", config});
	ASSERT_EQ(run.status, 0) << run.err;
	ASSERT_EQ(run.screens.size(), 1u);
	const std::string& screen = run.screens[0];
	const auto lines = screenLines(screen);
	// Must stop the test on failure, since rows 8, 9 and 20 are indexed below.
	ASSERT_EQ(lines.size(), 24u) << screen;

	// Client area at (100, 220): column 11, row 9; the title sits on the row above.
	EXPECT_EQ(lines[8].find(" Vovedadav"), 11u) << screen;
	EXPECT_NE(lines[9].find(">[go up]"), std::string::npos) << screen;
	// Buttons at y = 260 of the client area: row (220 + 260) / 24 = 20.
	EXPECT_NE(lines[20].find("red Stop"), std::string::npos) << screen;
	EXPECT_NE(lines[20].find("yellow Random"), std::string::npos) << screen;
	EXPECT_NE(lines[20].find("blue Setup"), std::string::npos) << screen;
	EXPECT_FALSE(hasRow(screen, "[DIR]"));
}

// Word 1 (sound) is always taken; word 0 (picture) only for exactly "1".
TEST(E2eSpine, DecoderWordsAreSetAroundTheWindowAndRestored)
{
	struct Case
	{
		const char* background;
		bool pictureTaken;
	};
	// The value has to match as a whole: " 1" and "1 " show that a blank on either side already
	// leaves the picture alone.
	const Case cases[] = {{"1", true}, {"0", false}, {"", false}, {"yes", false}, {" 1", false}, {"1 ", false}};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(std::string("background=\"") + c.background + "\"");
		TempDir tmp;
		const std::string config =
		    tmp.write("settings", std::string("random=0\nbackground=") + c.background + "\npath=" + tmp.path() + "\n");
		const HostRun run = runBoxhost({"key cancel\n", config});
		ASSERT_EQ(run.status, 0) << run.err;
		const auto sets = decoderSets(run);
		// One setting on the way in and one on the way out; the count also guards the two indexes
		// below.
		ASSERT_EQ(sets.size(), 2u);
		std::smatch before, after;
		// Group 0 of a match is the whole text, so group 1 holds word 0 and group 2 holds word 1.
		const std::regex words("(0x[0-9a-f]+) (0x[0-9a-f]+)");
		ASSERT_TRUE(std::regex_match(sets[0], before, words)) << sets[0];
		ASSERT_TRUE(std::regex_match(sets[1], after, words)) << sets[1];
		EXPECT_EQ(before[2], "0x1ffe");
		EXPECT_NE(after[2], "0x1ffe");
		EXPECT_EQ(before[1] == "0x1ffe", c.pictureTaken);
		EXPECT_NE(after[1], "0x1ffe");
	}
}

// The setup dialog shows the folder the window lists: "/". Nothing here looks
// at what this machine's "/" holds.
TEST(E2eSpine, MissingSettingsFileStartsAtTheRoot)
{
	TempDir tmp;
	// The first cancel closes the dialog, the second the window.
	const HostRun run = runBoxhost({"screen\nkey blue\nscreen\nkey cancel\nkey cancel\n", tmp / "no-such-file"});
	ASSERT_EQ(run.status, 0) << run.err;
	ASSERT_EQ(run.screens.size(), 2u);
	EXPECT_TRUE(hasRow(run.screens[0], "yellow Random"));
	// Needed beside the line above, which a caption with the star would satisfy too.
	EXPECT_FALSE(hasRow(run.screens[0], "Random *"));
	const std::vector<std::string> rows = trimmedRows(run.screens[1]);
	EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const std::string& row) {
		const std::string field = "Path: >/";
		// The row must end in the lone slash, so a longer path fails. The size is tested first
		// because a 4-character row minus the 8 of the field would wrap around and make compare
		// throw.
		return row.size() >= field.size() && row.compare(row.size() - field.size(), field.size(), field) == 0;
	})) << run.screens[1];
	// Opening for reading creates nothing, so this proves the run left no settings file behind.
	EXPECT_FALSE(std::ifstream(tmp / "no-such-file").good());
}

TEST(E2eSpine, ShuffleFromTheSettingsShowsInTheCaption)
{
	TempDir tmp;
	const std::string config = tmp.write("settings", "random=1\nbackground=0\npath=" + tmp.path() + "\n");
	const HostRun run = runBoxhost({"screen\nkey cancel\n", config});
	ASSERT_EQ(run.status, 0) << run.err;
	ASSERT_EQ(run.screens.size(), 1u);
	EXPECT_TRUE(hasRow(run.screens[0], "yellow Random *"));
}

TEST(E2eSpine, ScriptEndingFirstExitsWithThree)
{
	TempDir tmp;
	const std::string config = tmp.write("settings", "random=0\nbackground=0\npath=" + tmp.path() + "\n");
	// No cancel key here: the script runs out while the window is still open.
	const HostRun run = runBoxhost({"key down\n", config});
	EXPECT_EQ(run.status, 3);
	EXPECT_FALSE(run.err.empty());
}
