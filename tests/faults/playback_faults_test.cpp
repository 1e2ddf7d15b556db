// Files that change under the player, and a huge tag, through the real box host
// at a sound card's pace: the host acts on its own events (`wait`), the test
// changes the file system at a known point in between.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "support/live_host.h"
#include "support/audio.h"
#include "support/tempdir.h"

namespace
{
class PlaybackFaults : public ::testing::Test
{
protected:
	TempDir tmp;
	std::string music = tmp.mkdir("music");
	std::string config = tmp.write("settings", "random=0\nbackground=0\npath=" + music + "\n");
	std::string capture = tmp / "cap.raw";

	std::vector<std::string> args() const { return {"--realtime", "--audio-out", capture}; }
};

bool shows(const std::string& screen, const std::string& text)
{
	return screen.find(text) != std::string::npos;
}

struct Change
{
	const char* name;
	const char* type;                                   // "mp3" or "ogg"
	std::function<void(const std::string& file)> change; // done while the file plays
};

std::ostream& operator<<(std::ostream& out, const Change& c)
{
	return out << c.name;
}

class FileChangedWhilePlaying : public PlaybackFaults, public ::testing::WithParamInterface<Change>
{
};

// The first of two tracks is deleted or cut short while it plays: it ends (a
// deleted file plays on from its open descriptor), the next track plays, and
// the host ends normally when the user leaves.
TEST_P(FileChangedWhilePlaying, TheNextTrackPlays)
{
	const std::string first = music + "/a." + GetParam().type;
	makeLongTrack(first, 1.0, 4, "sine 440", "Title A", "Artist A");
	makeTrack(music + "/b." + GetParam().type, 0.5, "sine 660", "Title B", "Artist B");
	LiveHost host(config, args());
	host.send("key down\nkey ok\nwait sound-open");
	ASSERT_TRUE(shows(host.screen(), "a." + std::string(GetParam().type)));
	GetParam().change(first);
	// The first track's device closes, the second's opens.
	host.send("wait sound-close\nwait sound-open\nkey ok");
	const std::string info = host.screen();
	EXPECT_TRUE(shows(info, "Title B")) << info;
	host.send("key cancel\nkey cancel");
	EXPECT_EQ(host.finish(), 0);
}

void removeFile(const std::string& file)
{
	ASSERT_EQ(unlink(file.c_str()), 0);
}

void cutShort(const std::string& file)
{
	ASSERT_EQ(truncate(file.c_str(), 6000), 0);
}

INSTANTIATE_TEST_SUITE_P(Changes, FileChangedWhilePlaying,
                         ::testing::Values(Change{"Mp3Deleted", "mp3", removeFile},
                                           Change{"Mp3Truncated", "mp3", cutShort},
                                           Change{"OggDeleted", "ogg", removeFile},
                                           Change{"OggTruncated", "ogg", cutShort}),
                         [](const ::testing::TestParamInfo<Change>& info) { return std::string(info.param.name); });

// An MPEG file behind a 5 MB ID3v2 tag (a cover picture, written by eyeD3):
// it plays, and the information view shows its title.
TEST_F(PlaybackFaults, AFiveMegabyteTagIsReadAndPlayed)
{
	const std::string file = music + "/big.mp3";
	makeTrack(file, 1.0, "sine 440", "Plain", "Artist");
	// A JPEG's first bytes, for eyeD3 to know the picture's type, then 5 MB.
	const std::string picture = tmp.write("cover.jpg", std::string("\xff\xd8\xff\xe0\x00\x10JFIF", 10) + std::string(5 << 20, '\0'));
	const std::string tag = "eyeD3 --quiet --title 'Big Tag' --add-image " + picture + ":FRONT_COVER " + file +
	                        " >/dev/null 2>&1";
	ASSERT_EQ(std::system(tag.c_str()), 0);
	LiveHost host(config, args());
	host.send("key down\nkey ok\nwait sound-open\nkey ok");
	const std::string info = host.screen();
	EXPECT_TRUE(shows(info, "Big Tag")) << info;
	host.send("key ok\nwait sound-close\nkey cancel");
	EXPECT_EQ(host.finish(), 0);
}
} // namespace
