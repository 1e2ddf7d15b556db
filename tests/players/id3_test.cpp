// The MPEG player's tag reader on tags written byte by byte: ID3v2.2 to 2.4,
// genres with refinements, and frames that are compressed, unsynchronised,
// nested or oversized; and a track whose tag inflates to 200 MB, played.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mp3play/id3read.h"
#include "mp3play/mp3play.h"
#include "players/player_process.h"
#include "support/audio.h"
#include "support/id3tags.h"
#include "support/tempdir.h"

namespace
{
const std::string fixtures = VOVE_FIXTURES;
constexpr unsigned long long bombSize = 200ull << 20;

// 200 MB of zeros deflated: about 200 KB.
const std::string& bomb()
{
	static const std::string stream = zlibOfZeros(bombSize);
	return stream;
}

// The texts get_id3 leaves for a track of `tag` followed by audio.
PlayerTexts tagsOf(const std::string& tag)
{
	TempDir tmp;
	std::string path = tmp.write("track.mp3", tag + readFile(fixtures + "/cbr.mp3"));
	CMP3Player& p = *CMP3Player::getInstance();
	p.get_id3(path.data());
	return p.texts();
}

struct Expected
{
	std::string title, artist, date, album, genre;
};

void expectTexts(const PlayerTexts& t, const Expected& e)
{
	EXPECT_EQ(t.title, e.title);
	EXPECT_EQ(t.artist, e.artist);
	EXPECT_EQ(t.date, e.date);
	EXPECT_EQ(t.album, e.album);
	EXPECT_EQ(t.genre, e.genre);
}

// The frame ids of a version for title, artist, album, year and genre.
struct Ids
{
	const char *title, *artist, *album, *year, *genre;
};
Ids idsOf(int major)
{
	if (major == 2)
		return {"TT2", "TP1", "TAL", "TYE", "TCO"};
	return {"TIT2", "TPE1", "TALB", major == 3 ? "TYER" : "TDRC", "TCON"};
}

TEST(TagGenres, EveryVersionShowsTheTextAsWritten)
{
	const struct
	{
		const char* written;
		const char* shown;
	} cases[] = {
	    {"(17)Hard Rock", "Hard Rock"}, {"(4)Eurodisco", "Eurodisco"}, {"((Paren) Genre", "(Paren) Genre"},
	    {"(17)", "Rock"},               {"17", "Rock"},                {"Rock", "Rock"},
	    {"(RX)", "Remix"},              {"Trip-Hop", "Trip-Hop"},
	    // Several references name the first; a text after them refines them.
	    {"(4)(17)", "Disco"},           {"(17)(4)Eurodisco", "Eurodisco"}, {"(4)((Paren)", "(Paren)"},
	};
	for (int major = 2; major <= 4; ++major)
		for (const auto& c : cases)
		{
			SCOPED_TRACE("ID3v2." + std::to_string(major) + " " + c.written);
			const Ids ids = idsOf(major);
			const std::string frames = id3Frame(major, ids.title, latin1Text("Genre Test")) +
			                           id3Frame(major, ids.genre, latin1Text(c.written));
			const PlayerTexts t = tagsOf(id3Tag(major, frames));
			EXPECT_EQ(t.title, "Genre Test");
			EXPECT_EQ(t.genre, c.shown);
		}
}

// ID3v2.4 keeps several genres as several strings: the first shows.
TEST(TagGenres, SeveralStringsShowTheFirst)
{
	const std::string strings = latin1Text(std::string("4\0" "17", 4));
	expectTexts(tagsOf(id3Tag(4, id3Frame(4, "TCON", strings))), {"", "", "", "", "Disco"});
}

TEST(TagGenres, GenreInUtf16KeepsItsRefinement)
{
	// "(17)Hard Rock" in UTF-16 with a little-endian byte order mark.
	std::string data("\x01\xff\xfe", 3);
	for (char c : std::string("(17)Hard Rock"))
		data += std::string(1, c) + '\0';
	expectTexts(tagsOf(id3Tag(3, id3Frame(3, "TCON", data))), {"", "", "", "", "Hard Rock"});
}

TEST(TagVersions, EachVersionFillsFiveTexts)
{
	for (int major = 2; major <= 4; ++major)
	{
		SCOPED_TRACE(major);
		const Ids ids = idsOf(major);
		const std::string frames =
		    id3Frame(major, ids.title, latin1Text("T")) + id3Frame(major, ids.artist, latin1Text("A")) +
		    id3Frame(major, ids.album, latin1Text("Al")) + id3Frame(major, ids.year, latin1Text("2001")) +
		    id3Frame(major, ids.genre, latin1Text("Jazz"));
		expectTexts(tagsOf(id3Tag(major, frames)), {"T", "A", "2001", "Al", "Jazz"});
	}
}

// Frames the reader must pass over or leave out, beside frames that still show.
TEST(TagBudget, OnlyTheBadFrameIsLeftOut)
{
	const std::string artist = id3Frame(3, "TPE1", latin1Text("Artist"));
	const std::string album = id3Frame(3, "TALB", latin1Text("Album"));
	const std::string artist4 = id3Frame(4, "TPE1", latin1Text("Artist"));
	const std::string& bomb = ::bomb();
	const std::string small = zlibOf(latin1Text("Inflated"));
	const std::string bigTitle = latin1Text(std::string(id3FrameLimit, 'x'));
	const struct
	{
		const char* name;
		std::string tag;
		Expected texts;
	} cases[] = {
	    {"ID3v2.3 title inflating to 200 MB", id3Tag(3, compressedFrame23("TIT2", bombSize, bomb) + artist + album),
	     {"", "Artist", "", "Album", ""}},
	    {"ID3v2.4 title inflating to 200 MB", id3Tag(4, compressedFrame24("TIT2", bombSize, bomb) + artist4),
	     {"", "Artist", "", "", ""}},
	    // Whatever it claims, a frame never inflates past what it says.
	    {"claims 8 bytes, inflates to 200 MB", id3Tag(3, compressedFrame23("TIT2", 8, bomb) + artist),
	     {"", "Artist", "", "", ""}},
	    {"small compressed frames", id3Tag(3, compressedFrame23("TIT2", 9, small) + artist),
	     {"Inflated", "Artist", "", "", ""}},
	    {"ID3v2.4 small compressed frame", id3Tag(4, compressedFrame24("TALB", 9, small) + artist4),
	     {"", "Artist", "", "Inflated", ""}},
	    {"compressed bytes that are no zlib stream",
	     id3Tag(3, compressedFrame23("TIT2", 9, "not zlib at all") + artist), {"", "Artist", "", "", ""}},
	    {"compressed ID3v2.4 frame without its length", id3Tag(4, id3Frame(4, "TIT2", small, 0x0008) + artist4),
	     {"", "Artist", "", "", ""}},
	    {"encrypted title", id3Tag(3, id3Frame(3, "TIT2", std::string("\x01") + "secret", 0x0040) + artist),
	     {"", "Artist", "", "", ""}},
	    {"title over the frame limit", id3Tag(3, id3Frame(3, "TIT2", bigTitle) + artist),
	     {"", "Artist", "", "", ""}},
	    // Only the first frame of an id counts, even when it is left out.
	    {"a second title after a bad one",
	     id3Tag(3, compressedFrame23("TIT2", bombSize, bomb) + id3Frame(3, "TIT2", latin1Text("Second")) + artist),
	     {"", "Artist", "", "", ""}},
	    // Frames holding frames, or a whole tag: passed over unread.
	    {"chapter holding a compressed title",
	     id3Tag(4, id3Frame(4, "CHAP", std::string("ch1\0", 4) + std::string(16, '\0') +
	                                       compressedFrame24("TIT2", bombSize, bomb)) +
	                   id3Frame(4, "TIT2", latin1Text("Outer")) + artist4),
	     {"Outer", "Artist", "", "", ""}},
	    {"object holding a tag bomb",
	     id3Tag(3, id3Frame(3, "GEOB", std::string("\0application/x-id3\0\0\0", 21) +
	                                       id3Tag(3, compressedFrame23("TIT2", bombSize, bomb))) +
	                   artist),
	     {"", "Artist", "", "", ""}},
	    // A frame running past the tag's end ends the frames; those before stay.
	    {"frame longer than the tag", id3Tag(3, artist + id3Frame(3, "TALB", latin1Text("Album")).substr(0, 14)),
	     {"", "Artist", "", "", ""}},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		expectTexts(tagsOf(c.tag), c.texts);
	}
}

TEST(TagBudget, UnsynchronisedTagsReadAsWritten)
{
	// 0xFF followed by 0x00 or 0xE0 and above gets a 0x00 put after it.
	const std::string title = latin1Text("Caf\xe9");
	const std::string artist = latin1Text("\xff\xe9t\xe9");
	const std::string frames = id3Frame(3, "TIT2", title) + id3Frame(3, "TPE1", artist) +
	                           compressedFrame23("TALB", bombSize, bomb()) +
	                           id3Frame(3, "TYER", latin1Text("1999"));
	const std::string body = unsynchronise(frames);
	ASSERT_NE(body.size(), frames.size());
	expectTexts(tagsOf(id3Tag(3, body, 0x80)), {"Café", "ÿété", "1999", "", ""});

	// ID3v2.4 unsynchronises each frame on its own.
	const std::string frames4 = id3Frame(4, "TIT2", unsynchronise(title), 0x0002) +
	                            id3Frame(4, "TPE1", unsynchronise(artist), 0x0002);
	expectTexts(tagsOf(id3Tag(4, frames4)), {"Café", "ÿété", "", "", ""});
}

TEST(TagBudget, TagsOverTheLimitArePassedOver)
{
	TempDir tmp;
	CMP3Player& p = *CMP3Player::getInstance();
	const std::string audio = readFile(fixtures + "/cbr.mp3");
	std::string v1(128, '\0');
	v1.replace(0, 3, "TAG");
	v1.replace(3, 8, "Version1");
	v1[127] = 17;

	// A tag that claims more than the limit: the ID3v1 tag shows instead.
	std::string huge = id3Tag(3, id3Frame(3, "TIT2", latin1Text("Huge")));
	const unsigned long claimed = id3TagLimit + 1;
	for (int i = 0; i < 4; ++i)
		huge[6 + i] = static_cast<char>(claimed >> (21 - 7 * i) & 0x7f);
	std::string path = tmp.write("huge.mp3", huge + audio + v1);
	p.get_id3(path.data());
	expectTexts(p.texts(), {"Version1", "", "", "", "Rock"});

	// A tag at the end (found by its footer) overrides the one at the start.
	const std::string front = id3Tag(4, id3Frame(4, "TIT2", latin1Text("Front")));
	const std::string back = id3Tag(4, id3Frame(4, "TPE1", latin1Text("Back")), 0x10);
	path = tmp.write("appended.mp3", front + audio + back + v1);
	p.get_id3(path.data());
	expectTexts(p.texts(), {"", "Back", "", "", ""});
}

// The track behind a 200 MB tag bomb plays whole, its other texts show, and the
// player's memory stays as it was for a plain track.
TEST(TagBudget, TrackBehindATagBombPlays)
{
	TempDir tmp;
	const std::string frames = compressedFrame23("TIT2", bombSize, bomb()) +
	                           id3Frame(3, "TPE1", latin1Text("Bomb Artist")) +
	                           id3Frame(3, "TCON", latin1Text("(4)Eurodisco"));
	const std::string bombPath = tmp.write("bomb.mp3", id3Tag(3, frames) + readFile(fixtures + "/cbr.mp3"));
	writeAsoundrc(tmp.path(), tmp / "capture.raw");

	PlayerProcess proc(tmp.path());
	const auto playWhole = [&](const std::string& path) {
		EXPECT_EQ(proc.command("cat").rfind("cat ", 0), 0u);
		EXPECT_EQ(proc.command("play mp3 " + path), "play 1");
		EXPECT_EQ(proc.command("waitcat mp3"), "cat-ended signal=9");
		EXPECT_EQ(proc.command("stop mp3"), "stopped playing=0 running=0");
		return std::stol(proc.command("peak").substr(5));
	};
	const long plainPeak = playWhole(fixtures + "/cbr.mp3");
	const long bombPeak = playWhole(bombPath);
	const std::string texts = proc.command("texts mp3");
	EXPECT_EQ(proc.finish(), 0) << proc.err;

	EXPECT_NE(texts.find("\t\tBomb Artist\t\t\tEurodisco"), std::string::npos) << texts;
	// Far below the 200 MB the tag claims.
	EXPECT_LT(bombPeak - plainPeak, 8 * 1024) << "KiB";
	const std::vector<std::string> captures = captureFiles(tmp / "capture.raw");
	ASSERT_EQ(captures.size(), 2u);
	EXPECT_EQ(readFile(captures[1]), readFile(captures[0]));
	EXPECT_EQ(loadCapture(captures[1], true).size(), referenceDecode(fixtures + "/cbr.mp3").size());
}
} // namespace
