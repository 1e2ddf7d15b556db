// Random mode: the shuffle button flips the caption and reorders without a
// second scan; listings and playlists keep their first entry first.
#include "library/library_fixture.h"

namespace
{
// The rows after "[go up]" and the folder rows show files in the same order.
void expectRowsFollowFiles(Vovedadav& w)
{
	const std::vector<std::string> rows = rowsOf(w);
	const size_t first = 1 + W::dirs(w).size();
	ASSERT_EQ(rows.size(), first + W::files(w).size());
	for (size_t i = 0; i < W::files(w).size(); ++i)
		EXPECT_EQ(rows[first + i], row(std::string(W::files(w)[i].filename.view()), "nodir")) << i;
}

TEST_F(LibraryTest, ButtonFlipsCaptionAndReordersWithoutRescanning)
{
	// Forty tracks more: a shuffle leaves them in name order by chance far
	// less often than once in 10^40.
	std::vector<std::string> tree{"c.mp3", "a.mp3", "b.mp3", "d.ogg", "Sub/s1.mp3", "Sub/s2.mp3", "Deep/Deeper/x.mp3"};
	std::vector<std::string> expected{"*SUB*/Sub/s1.mp3", "*SUB*/Sub/s2.mp3", "a.mp3", "b.mp3", "c.mp3", "d.ogg"};
	for (int i = 10; i < 50; ++i)
	{
		tree.push_back("t" + std::to_string(i) + ".mp3");
		expected.push_back(tree.back());
	}
	Vovedadav& w = open(tree);
	const std::vector<std::string> nameOrder = filenames(w);
	ASSERT_EQ(nameOrder, expected);
	EXPECT_EQ(W::randomButton(w)->getText(), "Random");

	for (int press = 0; press < 4; ++press)
	{
		for (int i = 0; i < 4; ++i)
			action(w, i_cursorActions->down); // the cursor onto the second file
		W::current(w) = 1;
		W::randomButton(w)->selected();
		const bool on = press % 2 == 0;
		EXPECT_EQ(W::randomMode(w), on);
		EXPECT_EQ(W::randomButton(w)->getText(), on ? "Random *" : "Random");
		EXPECT_TRUE(W::subdirsScanned(w));
		EXPECT_EQ(W::stopCause(w), 1); // stopped as the stop button does
		EXPECT_EQ(W::current(w), 0);
		EXPECT_EQ(W::playList(w)->getCurrentIndex(), 0);
		// Each "*SUB*/" entry once; name order when off, first in name order kept first when on.
		if (on)
		{
			EXPECT_EQ(sorted(filenames(w)), nameOrder);
			EXPECT_NE(filenames(w), nameOrder);
			EXPECT_EQ(filenames(w)[0], nameOrder[0]);
		}
		else
			EXPECT_EQ(filenames(w), nameOrder);
		expectRowsFollowFiles(w);
		EXPECT_EQ(rowsOf(w)[1], row("[DIR] Deep", "/Deep"));
		EXPECT_EQ(rowsOf(w)[2], row("[DIR] Sub", "/Sub"));
	}
}

TEST_F(LibraryTest, ButtonWithNoFilesRebuildsFolderRowsOnly)
{
	Vovedadav& w = open({"B/", "A/"});
	W::randomButton(w)->selected();
	EXPECT_EQ(rowsOf(w), (std::vector<std::string>{row("[go up]", "/.."), row("[DIR] A", "/A"), row("[DIR] B", "/B")}));
	EXPECT_EQ(W::randomButton(w)->getText(), "Random *");
}

// In random mode a listing keeps first the first playable name the folder
// yields; with none there, the first of the first sub-directory holding one.
TEST_F(LibraryTest, ListingInRandomModeKeepsTheFirstYieldedFileFirst)
{
	Vovedadav& w = open({"k.mp3", "m.ogg", "z.mp3", "a.mp3", "notes.txt", "b/x.mp3", "b/y.mp3"}, true);
	EXPECT_EQ(W::randomButton(w)->getText(), "Random *");
	std::string firstYielded;
	for (const std::string& name : yieldOrder(music))
		if (name != "notes.txt" && name != "b")
		{
			firstYielded = name;
			break;
		}
	EXPECT_EQ(filenames(w)[0], firstYielded);
	EXPECT_EQ(sorted(filenames(w)),
	          (std::vector<std::string>{"*SUB*/b/x.mp3", "*SUB*/b/y.mp3", "a.mp3", "k.mp3", "m.ogg", "z.mp3"}));
	expectRowsFollowFiles(w);

	// Only sub-directories: Empty has none, so the first yielded in B is first.
	W::path(w) = tmp.mkdir("only");
	tmp.mkdir("only/Empty");
	for (const char* n : {"only/B/q.mp3", "only/B/r.mp3", "only/B/s.mp3", "only/C/t.mp3"})
		tmp.write(n);
	w.loadplayliste();
	std::string firstOfB;
	for (const std::string& name : yieldOrder(tmp / "only/B"))
	{
		firstOfB = name;
		break;
	}
	EXPECT_EQ(filenames(w)[0], "*SUB*/B/" + firstOfB);
	EXPECT_EQ(filenames(w).size(), 4u);
}

TEST_F(LibraryTest, PlaylistInRandomModeKeepsItsFirstEntryFirst)
{
	Vovedadav& w = open({"list.m3u=zz.mp3\n#c\nb.mp3\na.mp3\nc.mp3\n", "song.mp3"}, true);
	EXPECT_TRUE(W::m3uMode(w));
	EXPECT_EQ(filenames(w)[0], "zz.mp3");
	EXPECT_EQ(sorted(filenames(w)), (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3", "zz.mp3"}));
}
} // namespace
