// Moving the window's path one folder down or up.
#include <gtest/gtest.h>

#include "shell/folderpath.h"

TEST(FolderPath, UpTakesOffTheLastComponentNeverAboveTheRoot)
{
	// Dots and doubled slashes are resolved before the last component goes: "/music/rock/.." is
	// "/music", so its parent is "/". Absolute paths stop at "/", while relative ones keep
	// climbing: "music" gives ".", then "..", then "../..".
	const std::pair<const char*, const char*> cases[] = {
	    {"/music/rock", "/music"},
	    {"/music", "/"},
	    {"/", "/"},
	    {"", "/"},
	    {"/music/rock/", "/music"},
	    {"//music//rock", "/music"},
	    {"/music/./rock/.", "/music"},
	    {"/music/rock/..", "/"},    // saved by an earlier version
	    {"/music/../..", "/"},
	    {"/../music/rock", "/music"},
	    {"music/rock", "music"},
	    {"music", "."},
	    {".", ".."},
	    {"../music", ".."},
	    {"..", "../.."},
	};
	for (const auto& [path, parent] : cases)
		EXPECT_EQ(parentFolder(path), parent) << '"' << path << '"';
}

TEST(FolderPath, DownAddsOneSlashAndTheName)
{
	EXPECT_EQ(childFolder("/music", "rock"), "/music/rock");
	EXPECT_EQ(childFolder("/", "music"), "/music");
	EXPECT_EQ(childFolder("/music/", "rock"), "/music/rock");
	// An empty path counts as the root here, as it does going up, so the result is absolute and
	// not the relative "music".
	EXPECT_EQ(childFolder("", "music"), "/music");
	EXPECT_EQ(childFolder("/music", ".hidden dir"), "/music/.hidden dir");
}
