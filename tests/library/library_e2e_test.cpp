// Folders walked in the real box host from a script, as a person would: rows
// and their order, ok on folder rows, playlists, shuffle, still pictures, and
// folders that can't be read.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "library/folders.h"
#include "support/boxhost_run.h"

namespace
{
struct Library
{
	TempDir tmp;
	std::string music = tmp.mkdir("music");
	std::string config;

	explicit Library(const std::vector<std::string>& tree, const std::string& random = "0",
	                 const std::string& background = "0")
	{
		buildTree(tmp, "music", tree);
		config = tmp.write("settings", "random=" + random + "\nbackground=" + background + "\npath=" + music + "\n");
	}
};

// The host run on a script with the given settings file.
HostRun runScript(const std::string& script, const std::string& config)
{
	HostOptions options;
	options.script = script;
	options.config = config;
	return runBoxhost(options);
}

// The rows of the play list on a screen, from "[go up]" down to the buttons,
// each without the cursor mark and the blanks around it.
std::vector<std::string> listRows(const std::string& screen)
{
	std::vector<std::string> rows;
	bool inList = false;
	for (std::string line : trimmedRows(screen))
	{
		if (line.find("[go up]") != std::string::npos)
			inList = true;
		if (!inList)
			continue;
		if (line.find("red Stop") != std::string::npos)
			break;
		const size_t mark = line.find('>');
		if (mark != std::string::npos && mark < 3)
			line = line.substr(mark + 1);
		// Only the list's own text: the window's frame may stand at either side.
		const size_t first = line.find_first_not_of(" |");
		const size_t last = line.find_last_not_of(" |");
		rows.push_back(first == std::string::npos ? "" : line.substr(first, last - first + 1));
	}
	return rows;
}

std::string selectedRow(const std::string& screen)
{
	for (const std::string& line : trimmedRows(screen))
	{
		const size_t mark = line.find('>');
		if (mark != std::string::npos && mark < 3)
		{
			std::string text = line.substr(mark + 1);
			return text.substr(0, text.find_last_not_of(" |") + 1);
		}
	}
	return "";
}

std::vector<std::string> logged(const HostRun& run, const std::string& prefix)
{
	std::vector<std::string> lines;
	for (const std::string& line : run.log)
		if (line.rfind(prefix, 0) == 0)
			lines.push_back(line.substr(prefix.size()));
	return lines;
}

TEST(LibraryE2e, RowsInByteOrderAndOkWalksIntoFoldersAndBack)
{
	Library lib({"b.mp3", "A.ogg", "notes.txt", "Sub/s.mp3", "Sub/Deep/d.mp3", "zz/"});
	const HostRun run =
	    runScript("screen\nkey down\nkey ok\nscreen\nkey ok\nscreen\nkey cancel\n", lib.config);
	ASSERT_EQ(run.status, 0) << run.err;
	ASSERT_EQ(run.screens.size(), 3u);
	EXPECT_EQ(listRows(run.screens[0]),
	          (std::vector<std::string>{"[go up]", "[DIR] Sub", "[DIR] zz", "*SUB*/Sub/s.mp3", "A.ogg", "b.mp3"}))
	    << run.screens[0];
	EXPECT_EQ(selectedRow(run.screens[0]), "[go up]");
	// Into Sub: its folder Deep and, one level down, d.mp3.
	EXPECT_EQ(listRows(run.screens[1]), (std::vector<std::string>{"[go up]", "[DIR] Deep", "*SUB*/Deep/d.mp3", "s.mp3"}))
	    << run.screens[1];
	EXPECT_EQ(selectedRow(run.screens[1]), "[go up]");
	// "[go up]" lists the folder above again.
	EXPECT_EQ(listRows(run.screens[2]), listRows(run.screens[0])) << run.screens[2];
}

// Root reads every file; the host runs without that right to meet an
// unreadable one.
TEST(LibraryE2e, UnreadablePlaylistIsReportedAndTheFolderListed)
{
	Library lib({"list.m3u=a.mp3\n", "late.mp3"});
	ASSERT_TRUE(giveToNobody(lib.music + "/list.m3u", 0600));
	const std::string result = withoutOverride([&] {
		const HostRun run = runScript("screen\nkey cancel\n", lib.config);
		std::string out = "status " + std::to_string(run.status) + "\n";
		for (const std::string& row : run.screens.empty() ? std::vector<std::string>{} : listRows(run.screens[0]))
			out += "row " + row + "\n";
		for (const std::string& line : logged(run, "debug "))
			out += "debug " + line + "\n";
		return out;
	});
	EXPECT_NE(result.find("status 0\n"), std::string::npos) << result;
	EXPECT_NE(result.find("debug failed to open m3u.\n"), std::string::npos) << result;
	EXPECT_NE(result.find("row [go up]\nrow late.mp3\ndebug"), std::string::npos) << result;
}

TEST(LibraryE2e, UnreadableAndEmptyFoldersShowGoUpAlone)
{
	Library lib({"Locked/a.mp3", "Empty/"});
	ASSERT_TRUE(giveToNobody(lib.music + "/Locked", 0700));
	const std::string result = withoutOverride([&] {
		std::string out;
		// Rows: [go up], [DIR] Empty, [DIR] Locked. Into Empty, back up, into Locked.
		const HostRun run = runScript(
		    "key down\nkey ok\nscreen\nkey ok\nkey down\nkey down\nkey ok\nscreen\nkey cancel\n", lib.config);
		out += "status " + std::to_string(run.status) + "\n";
		for (const std::string& screen : run.screens)
		{
			for (const std::string& row : listRows(screen))
				out += row + "\n";
			out += "--\n";
		}
		return out;
	});
	EXPECT_EQ(result, "status 0\n[go up]\n--\n[go up]\n--\n");
}

// Yellow flips the caption; the entry first in name order stays first; yellow
// again gives name order back. Thirty tracks more than the screen shows: the
// shown rows of a shuffle are in name order by chance far less often than once
// in 10^10.
TEST(LibraryE2e, ShuffleButtonKeepsTheFirstEntryFirst)
{
	std::vector<std::string> tree{"e.mp3", "b.mp3", "d.mp3", "a.mp3", "c.mp3"};
	for (int i = 10; i < 40; ++i)
		tree.push_back("t" + std::to_string(i) + ".mp3");
	Library lib(tree);
	std::vector<std::string> nameOrder = sorted(tree);
	nameOrder.insert(nameOrder.begin(), "[go up]");
	const HostRun run = runScript("key yellow\nscreen\nkey yellow\nscreen\nkey cancel\n", lib.config);
	ASSERT_EQ(run.status, 0) << run.err;
	ASSERT_EQ(run.screens.size(), 2u);
	const std::vector<std::string> shuffled = listRows(run.screens[0]);
	EXPECT_NE(run.screens[0].find("Random *"), std::string::npos) << run.screens[0];
	ASSERT_GT(shuffled.size(), 5u) << run.screens[0];
	ASSERT_LT(shuffled.size(), nameOrder.size()) << run.screens[0];
	const std::vector<std::string> shown(nameOrder.begin(), nameOrder.begin() + static_cast<long>(shuffled.size()));
	EXPECT_EQ(shuffled[1], "a.mp3");
	EXPECT_NE(shuffled, shown);
	std::vector<std::string> rest(shuffled.begin() + 1, shuffled.end());
	rest = sorted(rest);
	EXPECT_TRUE(std::adjacent_find(rest.begin(), rest.end()) == rest.end()) << run.screens[0];
	EXPECT_TRUE(std::includes(nameOrder.begin() + 1, nameOrder.end(), rest.begin(), rest.end())) << run.screens[0];

	EXPECT_EQ(run.screens[1].find("Random *"), std::string::npos) << run.screens[1];
	EXPECT_NE(run.screens[1].find("Random"), std::string::npos);
	EXPECT_EQ(listRows(run.screens[1]), shown);
}

// In random mode from the settings, the first file the folder yields is first;
// the rows after it are neither in the order the folder yields them nor in name
// order (by chance far less often than once in 10^10 with thirty tracks).
TEST(LibraryE2e, RandomModeFromTheSettingsKeepsTheFirstYieldedFileFirst)
{
	std::vector<std::string> tree{"x.mp3", "y.mp3", "z.mp3", "w.ogg"};
	for (int i = 10; i < 40; ++i)
		tree.push_back("t" + std::to_string(i) + ".mp3");
	Library lib(tree, "1");
	const HostRun run = runScript("screen\nkey cancel\n", lib.config);
	ASSERT_EQ(run.status, 0) << run.err;
	ASSERT_EQ(run.screens.size(), 1u);
	EXPECT_NE(run.screens[0].find("Random *"), std::string::npos);
	const std::vector<std::string> rows = listRows(run.screens[0]);
	ASSERT_GT(rows.size(), 5u) << run.screens[0];
	const std::vector<std::string> yielded = yieldOrder(lib.music);
	EXPECT_EQ(rows[1], yielded.front());
	const std::vector<std::string> shown(rows.begin() + 1, rows.end());
	std::vector<std::string> byName(yielded.begin() + 1, yielded.end());
	byName = sorted(byName);
	byName.insert(byName.begin(), yielded.front());
	EXPECT_NE(shown, std::vector<std::string>(yielded.begin(), yielded.begin() + static_cast<long>(shown.size())));
	EXPECT_NE(shown, std::vector<std::string>(byName.begin(), byName.begin() + static_cast<long>(shown.size())));
}

// One still picture per listing, and only with the setting exactly "1".
TEST(LibraryE2e, OneStillPicturePerListingWhenTheSettingIsOne)
{
	for (const std::string background : {"1", "0"})
	{
		SCOPED_TRACE("background=" + background);
		Library lib({"first.mvi", "second.MVI", "song.mp3", "Sub/third.mvi"}, "0", background);
		std::string firstPicture;
		for (const std::string& name : yieldOrder(lib.music))
			if (name.find(".mvi") != std::string::npos || name.find(".MVI") != std::string::npos)
			{
				firstPicture = lib.music + "/" + name;
				break;
			}
		const HostRun run = runScript("screen\nkey cancel\n", lib.config);
		ASSERT_EQ(run.status, 0) << run.err;
		const std::vector<std::string> pictures = logged(run, "still-picture ");
		if (background == "1")
			EXPECT_EQ(pictures, std::vector<std::string>{firstPicture});
		else
			EXPECT_TRUE(pictures.empty());
		ASSERT_EQ(run.screens.size(), 1u);
		EXPECT_EQ(listRows(run.screens[0]), (std::vector<std::string>{"[go up]", "[DIR] Sub", "song.mp3"}));
	}
}
} // namespace
