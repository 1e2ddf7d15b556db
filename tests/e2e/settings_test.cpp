// The setup dialog and the settings file, driven through the real box host.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "support/boxhost_run.h"
#include "support/tempdir.h"

namespace
{
class E2eSettings : public ::testing::Test
{
protected:
	TempDir tmp;
	std::string music = tmp.mkdir("music");
	std::string config = tmp.write("settings", "random=0\nbackground=0\npath=" + music + "\n");

	HostRun run(const std::string& script)
	{
		HostRun r = runBoxhost({script, config});
		EXPECT_EQ(r.status, 0) << r.err;
		return r;
	}
};
} // namespace

TEST_F(E2eSettings, DialogShowsItsWidgetsAtTheirPlaces)
{
	tmp.mkdir("music/sub");
	// Enter "sub" first: the dialog shows the directory being shown, not the saved one.
	const HostRun r = run("key down\nkey ok\nkey blue\nscreen\nkey cancel\nscreen\nkey cancel\n");
	ASSERT_EQ(r.screens.size(), 2u);
	const std::string& dialog = r.screens[0];
	const auto lines = screenLines(dialog);
	ASSERT_EQ(lines.size(), 24u);
	// Client area at (170, 180): column 18, row 7; title on row 6.
	EXPECT_EQ(lines[6].find(" Setup"), 18u) << dialog;
	EXPECT_EQ(lines[7].find("Path:"), 20u) << dialog;
	EXPECT_NE(lines[7].find(music.substr(0, 10)), std::string::npos) << dialog;
	EXPECT_NE(lines[9].find("[ ] use random playlist"), std::string::npos) << dialog;
	EXPECT_NE(lines[11].find("[ ] background-picture [mvi]"), std::string::npos) << dialog;
	EXPECT_NE(lines[13].find("green save"), std::string::npos) << dialog;
	EXPECT_NE(lines[13].find("blue About..."), std::string::npos) << dialog;
	EXPECT_NE(lines[15].find("Press OK to edit"), std::string::npos) << dialog;
	// The main window is hidden while the dialog runs.
	EXPECT_FALSE(hasRow(dialog, "Vovedadav")) << dialog;
	// Leaving without saving lists the saved directory again.
	EXPECT_TRUE(hasRow(r.screens[1], "[DIR] sub")) << r.screens[1];
	EXPECT_EQ(readFile(config), "random=0\nbackground=0\npath=" + music + "\n");
}

TEST_F(E2eSettings, SaveWritesTheThreeLinesOfTheDialogState)
{
	tmp.mkdir("music/sub");
	// Into "sub", toggle shuffle, open the dialog, tick background, save.
	run("key down\nkey ok\nkey yellow\nkey blue\nkey down\nkey down\nkey ok\nkey green\nkey cancel\n");
	EXPECT_EQ(readFile(config), "random=1\nbackground=1\npath=" + music + "/sub\n");
}

TEST_F(E2eSettings, EditedPathIsSavedWhole)
{
	const std::string longName(120, 'x');
	tmp.mkdir("music/" + longName);
	const HostRun r = run("key blue\nkey ok\ntext /" + longName + "\nkey ok\nkey green\nscreen\nkey cancel\n");
	EXPECT_EQ(readFile(config), "random=0\nbackground=0\npath=" + music + "/" + longName + "\n");
	ASSERT_EQ(r.screens.size(), 1u);
	EXPECT_TRUE(hasRow(r.screens[0], "[go up]")); // the saved directory is listed at once
}

TEST_F(E2eSettings, LeavingWithoutSavingRestoresShuffleFromTheFile)
{
	const HostRun r = run("key yellow\nscreen\nkey blue\nkey cancel\nscreen\nkey cancel\n");
	ASSERT_EQ(r.screens.size(), 2u);
	EXPECT_TRUE(hasRow(r.screens[0], "yellow Random *"));
	EXPECT_TRUE(hasRow(r.screens[1], "yellow Random"));
	EXPECT_FALSE(hasRow(r.screens[1], "Random *"));
}

TEST_F(E2eSettings, AboutBoxHidesTheDialogUntilClosed)
{
	const HostRun r = run("key blue\nkey blue\nscreen\nkey ok\nscreen\nkey cancel\nkey cancel\n");
	ASSERT_EQ(r.screens.size(), 2u);
	EXPECT_TRUE(hasRow(r.screens[0], "Vovedadav " VOVE_VERSION)) << r.screens[0];
	EXPECT_TRUE(hasRow(r.screens[0], "E-Mail: "));
	EXPECT_TRUE(hasRow(r.screens[0], "URL: "));
	EXPECT_FALSE(hasRow(r.screens[0], "use random playlist"));
	EXPECT_TRUE(hasRow(r.screens[1], "use random playlist")) << r.screens[1];
}

// A save over a FIFO is refused and touches nothing. The reason names a
// settings file whose folder holds a line feed: the name stays on one row, the
// long reason wraps inside the box, and only the box's button carries the
// focus mark.
TEST_F(E2eSettings, RefusedSaveOfAnOddlyNamedFifoFitsTheBox)
{
	const std::string folder = tmp.mkdir("odd\nfolder");
	const std::string fifo = folder + "/settings";
	ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
	const HostRun r = runBoxhost({"key blue\nkey green\nscreen\nkey ok\nkey cancel\nkey cancel\n", fifo});
	EXPECT_EQ(r.status, 0) << r.err;
	ASSERT_EQ(r.screens.size(), 1u);
	const std::string& box = r.screens[0];
	const auto rows = trimmedRows(box);
	EXPECT_TRUE(hasRow(box, "The settings were not saved:")) << box;
	EXPECT_TRUE(hasRow(box, "odd\\nfolder/settings")) << box;
	EXPECT_TRUE(hasRow(box, "left alone")) << box;
	for (const std::string& row : rows)
		EXPECT_NE(row.rfind("folder/settings", 0), 0u) << box;
	for (const std::string& line : screenLines(box))
		EXPECT_LE(line.size(), 80u) << box;
	EXPECT_EQ(std::count(box.begin(), box.end(), '>'), 1) << box;
	EXPECT_TRUE(hasRow(box, ">OK")) << box;
	EXPECT_EQ(std::count_if(r.log.begin(), r.log.end(),
	                        [](const std::string& line) {
		                        return line.rfind("debug ", 0) == 0 && line.find("settings not saved") != std::string::npos;
	                        }),
	          1)
	    << ::testing::PrintToString(r.log);
	struct stat st;
	ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
	EXPECT_TRUE(S_ISFIFO(st.st_mode));
}
