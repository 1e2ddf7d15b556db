// M3U playlists met by the window and by the listing.
#include <sys/stat.h>

#include <algorithm>

#include <gmock/gmock.h>

#include "library/library_fixture.h"

namespace
{
// The playlist's entries replace the folder's files, in name order; folder rows
// stay, and no sub-directory is scanned.
TEST_F(LibraryTest, PlaylistReplacesTheFilesOfTheFolder)
{
	Vovedadav& w = open({"song1.mp3", "song2.mp3", "Rock/r.mp3", "list.m3u=b.mp3\n#x\na.mp3\nRock/r.mp3\n"});
	EXPECT_TRUE(W::m3uMode(w));
	EXPECT_EQ(rowsOf(w), (std::vector<std::string>{row("[go up]", "/.."), row("[DIR] Rock", "/Rock"),
	                                               row("Rock/r.mp3", "nodir"), row("a.mp3", "nodir"),
	                                               row("b.mp3", "nodir")}));
}

TEST_F(LibraryTest, PlaylistOfCommentsShowsFolderRowsAlone)
{
	Vovedadav& w = open({"song.mp3", "Sub/s.mp3", "x.M3U=#EXTM3U\n"});
	EXPECT_EQ(rowsOf(w), (std::vector<std::string>{row("[go up]", "/.."), row("[DIR] Sub", "/Sub")}));
	EXPECT_TRUE(W::files(w).empty());
}

// The directory decides the order in which the listing meets names: one of the
// two playlists is read, whole, and nothing of the other.
TEST_F(LibraryTest, OnlyThePlaylistMetFirstIsRead)
{
	Vovedadav& w = open({"one.m3u=from-one.mp3\nalso-one.mp3\n", "two.m3u=from-two.mp3\n", "song.mp3"});
	EXPECT_THAT(filenames(w), ::testing::AnyOf(std::vector<std::string>{"also-one.mp3", "from-one.mp3"},
	                                           std::vector<std::string>{"from-two.mp3"}));
}

// A name holding ".M3U" and ".MP3" is read as a playlist; only when it can't be
// opened is it listed. A playlist that can't be opened hides none of the
// folder's files (checked as nobody, root reads everything).
TEST_F(LibraryTest, UnreadablePlaylistKeepsTheFolderFiles)
{
	Vovedadav& w = open({"s1.mp3", "s2.mp3", "s3.mp3", "s4.ogg", "list.m3u=a.mp3\n", "mix.m3u.mp3=b.mp3\n"});
	ASSERT_EQ(chmod((tmp / "music/list.m3u").c_str(), 0600), 0);
	ASSERT_EQ(chmod((tmp / "music/mix.m3u.mp3").c_str(), 0600), 0);

	// Expected: every playable name, the failed "mix.m3u.mp3" itself too.
	std::vector<std::string> expected = {"mix.m3u.mp3", "s1.mp3", "s2.mp3", "s3.mp3", "s4.ogg"};

	const std::string got = asNobody([&] {
		w.loadplayliste();
		std::string out = W::m3uMode(w) ? "m3u\n" : "";
		for (const std::string& name : filenames(w))
			out += name + "\n";
		return out;
	});
	std::string want;
	for (const std::string& name : expected)
		want += name + "\n";
	EXPECT_EQ(got, want);
}
} // namespace
