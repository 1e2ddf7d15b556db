// The M3U reader on its own: which lines become entries, and how.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <functional>

#include "library/m3ureader.h"
#include "support/tempdir.h"

namespace
{
// One playlist given as raw bytes, with the names the reader should take from it.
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

class Playlist : public ::testing::TestWithParam<PlaylistCase>
{
};

TEST_P(Playlist, LinesBecomeEntriesInLineOrder)
{
	TempDir tmp;
	const std::string file = tmp.write("list.m3u", GetParam().bytes);
	NameStore store;
	std::vector<CMP3> entries;
	// True means the file was read, not that it held entries: "Empty" and "OnlyComments" expect
	// true with an empty list.
	EXPECT_TRUE(readM3U(file.c_str(), entries, store));
	std::vector<std::string> names;
	for (const CMP3& entry : entries)
		names.emplace_back(entry.filename.view());
	EXPECT_EQ(names, GetParam().entries);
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

TEST(M3UReader, FileThatCannotBeOpenedAddsNothing)
{
	TempDir tmp;
	NameStore store;
	// An entry is put in beforehand, so the checks below notice a failed read that clears the list
	// as well as one that adds to it.
	std::vector<CMP3> entries{CMP3{store.add("kept.mp3")}};
	EXPECT_FALSE(readM3U((tmp / "missing.m3u").c_str(), entries, store));
	ASSERT_EQ(entries.size(), 1u);
	EXPECT_EQ(entries[0].filename.view(), "kept.mp3");
}

// Gives count lines numbered from zero: entryLines(2) is "t0.mp3" and "t1.mp3", each ended by a
// line feed.
std::string entryLines(size_t count)
{
	std::string lines;
	for (size_t i = 0; i < count; ++i)
		lines += "t" + std::to_string(i) + ".mp3\n";
	return lines;
}

// Nodes that are no playlist (a FIFO would hold the reader for ever, a device
// never ends) and playlists past the limits are refused whole, with the reason.
TEST(M3UReader, RefusesWhatIsNoPlaylistOrTooLarge)
{
	struct Case
	{
		const char* name;
		// A function rather than a finished path, because the node has to be built in the
		// temporary directory that the loop below makes for each case.
		std::function<std::string(TempDir&)> make; // gives the playlist's path
		std::string why;
	};
	const Case cases[] = {
	    {"Fifo",
	     [](TempDir& tmp) {
		     const std::string path = tmp / "list.m3u";
		     // EXPECT rather than ASSERT here and in the other makers: a failing ASSERT returns
		     // without a value, which a lambda returning a string does not allow.
		     EXPECT_EQ(mkfifo(path.c_str(), 0644), 0);
		     return path;
	     },
	     "is a FIFO"},
	    {"LinkToADevice",
	     [](TempDir& tmp) {
		     // A node of its own, like /dev/zero (1, 5): reading it never ends.
		     const std::string node = tmp / "zero";
		     EXPECT_EQ(mknod(node.c_str(), S_IFCHR | 0644, makedev(1, 5)), 0) << "creating device nodes needs root";
		     const std::string path = tmp / "list.m3u";
		     // The playlist name is only a link, so the expected reason shows that the type of the
		     // link's target decides.
		     EXPECT_EQ(symlink(node.c_str(), path.c_str()), 0);
		     return path;
	     },
	     "is a device"},
	    {"Folder", [](TempDir& tmp) { return tmp.mkdir("list.m3u"); }, "is a folder"},
	    {"LargerThanTheLimit",
	     [](TempDir& tmp) {
		     const std::string path = tmp.write("list.m3u", "a.mp3\n");
		     // Extends the short file to one byte past the limit without writing the data; the
		     // added bytes read as zeros. With a single entry in it, only the size can be the
		     // cause of the refusal.
		     EXPECT_EQ(truncate(path.c_str(), static_cast<off_t>(m3uByteLimit + 1)), 0);
		     return path;
	     },
	     "is larger than 32 MiB"},
	    {"MoreEntriesThanTheLimit",
	     [](TempDir& tmp) { return tmp.write("list.m3u", "#EXTM3U\n" + entryLines(m3uEntryLimit + 1)); },
	     "holds more than 100000 entries"},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		TempDir tmp;
		const std::string path = c.make(tmp);
		NameStore store;
		std::vector<CMP3> entries{CMP3{store.add("kept.mp3")}};
		std::string why;
		EXPECT_FALSE(readM3U(path.c_str(), entries, store, &why));
		EXPECT_EQ(why, c.why);
		// Refused whole also covers the case with one entry too many: none of the entries within
		// the limit may stay in the list, only the one put there before.
		ASSERT_EQ(entries.size(), 1u);
		EXPECT_EQ(entries[0].filename.view(), "kept.mp3");
	}
}

// Right at the limits a playlist is read whole.
TEST(M3UReader, ReadsAPlaylistAtTheLimits)
{
	TempDir tmp;
	NameStore store;
	std::vector<CMP3> entries;
	std::string why;
	EXPECT_TRUE(readM3U(tmp.write("list.m3u", entryLines(m3uEntryLimit)).c_str(), entries, store, &why));
	ASSERT_EQ(entries.size(), m3uEntryLimit);
	// Numbering starts at zero, so the last of 100000 entries is t99999.mp3.
	EXPECT_EQ(entries.back().filename.view(), "t99999.mp3");

	// Bytes up to the limit: the entry, then zero bytes, which make no entry.
	const std::string path = tmp.write("full.m3u", "last.mp3\n");
	// Exactly the limit, one byte less than the refused size above: nine bytes of text, the rest
	// zeros.
	ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(m3uByteLimit)), 0);
	// The reader adds to the list it is given, so the entries of the first playlist have to go
	// before the count below.
	entries.clear();
	EXPECT_TRUE(readM3U(path.c_str(), entries, store, &why));
	ASSERT_EQ(entries.size(), 1u);
	EXPECT_EQ(entries[0].filename.view(), "last.mp3");
	// Both reads share this string, so it being empty shows that neither of them gave a reason.
	EXPECT_EQ(why, "");
}
} // namespace
