// M3U playlists: the reader on its own, and a playlist met by the listing.
#include <sys/stat.h>

#include <algorithm>

#include "library/library_fixture.h"

namespace
{
struct PlaylistCase
{
	const char* name;
	std::string bytes;
	std::vector<std::string> entries; // in line order
};

std::ostream& operator<<(std::ostream& out, const PlaylistCase& c)
{
	return out << c.name;
}

class Playlist : public LibraryTest, public ::testing::WithParamInterface<PlaylistCase>
{
};

TEST_P(Playlist, LinesBecomeEntriesInLineOrder)
{
	Vovedadav& w = open({"before.mp3"});
	ASSERT_EQ(W::files(w).size(), 1u);
	const std::string file = tmp.write("list.m3u", GetParam().bytes);
	EXPECT_EQ(w.m3ufound(file.c_str()), 0);
	EXPECT_TRUE(W::m3uMode(w));
	EXPECT_EQ(filenames(w), GetParam().entries);
}

const std::string longLine(300, 'x');

INSTANTIATE_TEST_SUITE_P(
    Files, Playlist,
    ::testing::Values(
        PlaylistCase{"LineFeeds", "a.mp3\n# comment\nsub/b.ogg\n", {"a.mp3", "sub/b.ogg"}},
        PlaylistCase{"CarriageReturnLineFeeds", "a.mp3\r\n# comment\r\nsub/b.ogg\r\n", {"a.mp3", "sub/b.ogg"}},
        PlaylistCase{"ExtendedInfoLines", "#EXTM3U\n#EXTINF:123,Artist - Title\nt.mp3\n", {"t.mp3"}},
        PlaylistCase{"LastLineWithoutLineEnd", "a.mp3\nlast one.ogg", {"a.mp3", "last one.ogg"}},
        PlaylistCase{"BlankAndCarriageReturnOnlyLines", "\n\r\na.mp3\n\n\r\n", {"a.mp3"}},
        PlaylistCase{"BlanksCaseAndTypesKept",
                     " lead.mp3\ntrail.MP3 \n/abs/x.ogg\n../rel/y.wav\nnotes.txt\nhttp://host/s.mp3\n",
                     {" lead.mp3", "trail.MP3 ", "/abs/x.ogg", "../rel/y.wav", "notes.txt", "http://host/s.mp3"}},
        PlaylistCase{"CarriageReturnInsideALineStays", "a\rb.mp3\n", {"a\rb.mp3"}},
        PlaylistCase{"CommentOnlyAfterTheFirstByte", " #not.mp3\n#skip.mp3\n", {" #not.mp3"}},
        PlaylistCase{"DuplicatesKept", "a.mp3\na.mp3\n", {"a.mp3", "a.mp3"}},
        PlaylistCase{"OnlyComments", "#EXTM3U\n# nothing\n", {}},
        PlaylistCase{"Empty", "", {}},
        PlaylistCase{"BytesTakenAsTheyAre", "caf\xc3\xa9.mp3\n\xe9t\xe9.mp3\n", {"caf\xc3\xa9.mp3", "\xe9t\xe9.mp3"}},
        // 300 bytes come as pieces of 255 and 45.
        PlaylistCase{"LongLineInPieces", longLine + "\n", {std::string(255, 'x'), std::string(45, 'x')}},
        PlaylistCase{"LineOfExactly255", std::string(255, 'y') + "\nz.mp3\n", {std::string(255, 'y'), "z.mp3"}}),
    [](const ::testing::TestParamInfo<PlaylistCase>& info) { return std::string(info.param.name); });

TEST_F(LibraryTest, PlaylistThatCannotBeOpenedKeepsTheFiles)
{
	Vovedadav& w = open({"a.mp3", "b.mp3"});
	ASSERT_EQ(W::files(w).size(), 2u);
	EXPECT_EQ(w.m3ufound((tmp / "missing.m3u").c_str()), -1);
	EXPECT_EQ(filenames(w), (std::vector<std::string>{"a.mp3", "b.mp3"}));
	EXPECT_FALSE(W::m3uMode(w));
}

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

// The directory decides the order in which the listing meets names; the tests
// read that order and expect what follows from it.
TEST_F(LibraryTest, OnlyThePlaylistMetFirstIsRead)
{
	Vovedadav& w = open({"one.m3u=from-one.mp3\n", "two.m3u=from-two.mp3\n", "song.mp3"});
	const std::vector<std::string> order = yieldOrder(music);
	const auto first = std::find_if(order.begin(), order.end(),
	                                 [](const std::string& n) { return n.find(".m3u") != std::string::npos; });
	ASSERT_NE(first, order.end());
	const std::string expected = *first == "one.m3u" ? "from-one.mp3" : "from-two.mp3";
	EXPECT_EQ(filenames(w), std::vector<std::string>{expected});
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
