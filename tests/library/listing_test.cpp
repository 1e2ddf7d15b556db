// Listing a folder into rows: which names are listed, their order and keys,
// one level of sub-directories, links, and folders that can't be read.
#include <sys/stat.h>

#include "library/library_fixture.h"

namespace
{
const std::string goUp = row("[go up]", "/..");

std::string dirRow(const std::string& name)
{
	return row("[DIR] " + name, "/" + name);
}

std::string fileRow(const std::string& name)
{
	return row(name, "nodir");
}

struct ListingCase
{
	const char* name;
	std::vector<std::string> tree;
	std::vector<std::string> rows;
};

std::ostream& operator<<(std::ostream& out, const ListingCase& c)
{
	return out << c.name;
}

class Listing : public LibraryTest, public ::testing::WithParamInterface<ListingCase>
{
};

TEST_P(Listing, RowsInOrderWithTheirKeys)
{
	Vovedadav& w = open(GetParam().tree);
	EXPECT_EQ(rowsOf(w), GetParam().rows);
	EXPECT_EQ(W::current(w), 0);
	EXPECT_EQ(W::playList(w)->getCurrentIndex(), 0);
	EXPECT_EQ(w.getFocus(), W::playList(w));
	// Only the go-up row carries the further setting 2.
	for (int i = 0; i < W::playList(w)->getCount(); ++i)
		EXPECT_EQ(W::playList(w)->getEntry(i)->getType(), i == 0 ? 2 : 0) << i;
	EXPECT_EQ(W::playList(w)->getEntry(0)->getHelpText(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Trees, Listing,
    ::testing::Values(
        ListingCase{"Empty", {}, {goUp}},
        ListingCase{"DirectoryNamesAreNotTested",
                    {"song.Mp3", "notes.txt", "Live.MP3/"},
                    {goUp, dirRow("Live.MP3"), fileRow("song.Mp3")}},
        ListingCase{"TextsAnywhereInTheName",
                    {"a.mp3.bak", "x.ogg~", "mp3", "x.mp", ".hidden.mp3", "t.M2A", "u.mpa", "v.OGG", "w.MP", "cover.mvi",
                     "list.m3", "..mp3"},
                    {goUp, fileRow("..mp3"), fileRow(".hidden.mp3"), fileRow("a.mp3.bak"), fileRow("t.M2A"),
                     fileRow("u.mpa"), fileRow("v.OGG"), fileRow("x.ogg~")}},
        ListingCase{"ByteOrderOfFilesAndDirectories",
                    {"Zebra.mp3", "apple.mp3", "abc.mp3", "ABC.mp3", "abcd.mp3", "Track10.mp3", "Track2.mp3",
                     "caf\xc3\xa9.mp3", "cafe.mp3", "b/", "B/", "a/"},
                    {goUp, dirRow("B"), dirRow("a"), dirRow("b"), fileRow("ABC.mp3"), fileRow("Track10.mp3"),
                     fileRow("Track2.mp3"), fileRow("Zebra.mp3"), fileRow("abc.mp3"), fileRow("abcd.mp3"),
                     fileRow("apple.mp3"), fileRow("cafe.mp3"), fileRow("caf\xc3\xa9.mp3")}},
        ListingCase{"OneLevelOfSubDirectories",
                    {"Rock/a.mp3", "Rock/Live/b.mp3", "Rock/notes.txt", "Rock/list.m3u=x.mp3\n", "Rock/pic.mvi",
                     "Jazz/z.ogg", "Jazz/Y.MPA", "c.mp3", " blank.mp3", "Empty/"},
                    {goUp, dirRow("Empty"), dirRow("Jazz"), dirRow("Rock"), fileRow(" blank.mp3"),
                     fileRow("*SUB*/Jazz/Y.MPA"), fileRow("*SUB*/Jazz/z.ogg"), fileRow("*SUB*/Rock/a.mp3"),
                     fileRow("c.mp3")}},
        // "a" sorts before "a-b" as a folder, but "*SUB*/a-b/" before
        // "*SUB*/a/" as a record: the records follow the records' byte order.
        ListingCase{"SubDirectoryRecordsInByteOrder",
                    {"a/z.mp3", "a/m.mp3", "a-b/y.mp3", "a.b/x.mp3", "(top).mp3", "top.mp3", "A/k.ogg"},
                    {goUp, dirRow("A"), dirRow("a"), dirRow("a-b"), dirRow("a.b"), fileRow("(top).mp3"),
                     fileRow("*SUB*/A/k.ogg"), fileRow("*SUB*/a-b/y.mp3"), fileRow("*SUB*/a.b/x.mp3"),
                     fileRow("*SUB*/a/m.mp3"), fileRow("*SUB*/a/z.mp3"), fileRow("top.mp3")}},
        // Links are followed: to a folder it is a folder, to a file a file. A
        // dangling link can't be played and is left out.
        ListingCase{"SymbolicLinksAreFollowed",
                    {"real/r.mp3", "real/inner/deep.mp3", "c.mp3", "linked->real", "l.mp3->c.mp3", "gone.mp3->nowhere",
                     "real/up.mp3->../c.mp3", "real/innerlink.mp3->inner"},
                    {goUp, dirRow("linked"), dirRow("real"), fileRow("*SUB*/linked/r.mp3"),
                     fileRow("*SUB*/linked/up.mp3"), fileRow("*SUB*/real/r.mp3"), fileRow("*SUB*/real/up.mp3"),
                     fileRow("c.mp3"), fileRow("l.mp3")}}),
    [](const ::testing::TestParamInfo<ListingCase>& info) { return std::string(info.param.name); });

TEST_F(LibraryTest, PathThatCannotBeOpenedGivesGoUpAlone)
{
	settings(tmp / "missing");
	Vovedadav w("0");
	EXPECT_EQ(rowsOf(w), std::vector<std::string>{goUp});
	EXPECT_TRUE(W::files(w).empty());
	EXPECT_TRUE(W::dirs(w).empty());

	// A file given as the folder.
	W::path(w) = tmp.write("music/file.mp3");
	w.loadplayliste();
	EXPECT_EQ(rowsOf(w), std::vector<std::string>{goUp});
}

TEST_F(LibraryTest, ALaterListingStartsAfresh)
{
	Vovedadav& w = open({"a.mp3", "sub/b.mp3", "other/c.mp3=1"});
	ASSERT_EQ(W::files(w).size(), 3u);
	W::path(w) = music + "/other";
	w.loadplayliste();
	EXPECT_EQ(rowsOf(w), (std::vector<std::string>{goUp, fileRow("c.mp3")}));
	EXPECT_EQ(W::dirs(w).size(), 0u);
	EXPECT_FALSE(W::subdirsScanned(w));
}

// Ok on a folder row appends "/" and its name to the path and lists it; ok on
// "[go up]" takes the last component off again.
TEST_F(LibraryTest, OkWalksIntoFoldersAndBackUp)
{
	Vovedadav& w = open({"Rock/a.mp3", "Rock/Live/b.mp3", "x.mp3"});
	action(w, i_cursorActions->down); // [DIR] Rock
	ASSERT_EQ(W::playList(w)->getCurrent()->getKey(), "/Rock");
	EXPECT_EQ(action(w, i_cursorActions->ok), 1);
	EXPECT_EQ(W::path(w), music + "/Rock");
	EXPECT_EQ(rowsOf(w), (std::vector<std::string>{goUp, dirRow("Live"), fileRow("*SUB*/Live/b.mp3"), fileRow("a.mp3")}));
	EXPECT_EQ(W::playList(w)->getCurrentIndex(), 0);

	EXPECT_EQ(action(w, i_cursorActions->ok), 1); // [go up]
	EXPECT_EQ(W::path(w), music);
	EXPECT_EQ(rowsOf(w), (std::vector<std::string>{goUp, dirRow("Rock"), fileRow("*SUB*/Rock/a.mp3"), fileRow("x.mp3")}));
}

// In a child whose root folder is the music folder made here.
TEST_F(LibraryTest, GoUpAtTheRootListsTheRootAgain)
{
	buildTree(tmp, "music", {"A/", "B/x.mp3", "c.mp3", "settings=random=0\nbackground=0\npath=/\n"});
	const std::string got = withRootAt(music, [] {
		setenv("VOVEDADAV_CONFIG", "/settings", 1);
		Vovedadav w("0");
		std::string out;
		for (const std::string& r : rowsOf(w))
			out += r + "\n";
		out += std::to_string(action(w, i_cursorActions->ok)) + " " + std::string(W::path(w)) + "\n";
		for (const std::string& r : rowsOf(w))
			out += r + "\n";
		return out;
	});
	std::string rows;
	for (const std::string& r : {goUp, dirRow("A"), dirRow("B"), fileRow("*SUB*/B/x.mp3"), fileRow("c.mp3")})
		rows += r + "\n";
	EXPECT_EQ(got, rows + "1 /\n" + rows);
}

// Root reads everything, so folders that others can't read are listed as nobody.
TEST_F(LibraryTest, UnreadableFoldersAreListedAsEmpty)
{
	Vovedadav& w = open({"Locked/a.mp3", "Locked/b.ogg", "Open/c.mp3", "d.mp3"});
	ASSERT_EQ(chmod((tmp / "music/Locked").c_str(), 0700), 0);

	const std::string top = asNobody([&] {
		w.loadplayliste();
		std::string out;
		for (const std::string& r : rowsOf(w))
			out += r + "\n";
		return out;
	});
	EXPECT_EQ(top, goUp + "\n" + dirRow("Locked") + "\n" + dirRow("Open") + "\n" + fileRow("*SUB*/Open/c.mp3") + "\n" +
	                   fileRow("d.mp3") + "\n");

	const std::string inside = asNobody([&] {
		W::path(w) = music + "/Locked";
		w.loadplayliste();
		std::string out;
		for (const std::string& r : rowsOf(w))
			out += r + "\n";
		return out;
	});
	EXPECT_EQ(inside, goUp + "\n");
}
} // namespace
