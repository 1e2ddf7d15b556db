// Odd music folders through the real box host: names that hold control bytes
// or are as long as a name can be, links that loop, a huge playlist, a folder
// that goes away while it is listed. The host ends normally, every screen has
// its 24 rows, and no raw control byte reaches the output.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "support/live_host.h"
#include "support/boxhost_run.h"
#include "support/tempdir.h"

namespace
{
class LibraryFaults : public ::testing::Test
{
protected:
	TempDir tmp;
	std::string music = tmp.mkdir("music");
	std::string config = tmp.write("settings", "random=0\nbackground=0\npath=" + music + "\n");

	// Runs the script, checks the common promises and returns the run.
	HostRun run(const std::string& script)
	{
		HostOptions options;
		options.script = script;
		options.config = config;
		HostRun r = runBoxhost(options);
		EXPECT_EQ(r.status, 0) << r.err;
		for (const std::string& screen : r.screens)
			EXPECT_EQ(screenLines(screen).size(), 24u) << screen;
		const bool rawControl = std::any_of(r.out.begin(), r.out.end(), [](char c) {
			return (static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7f;
		});
		EXPECT_FALSE(rawControl) << r.out;
		return r;
	}
};

bool shows(const std::string& screen, const std::string& text)
{
	return screen.find(text) != std::string::npos;
}

// Escape sequences that would retitle and clear a terminal, a line feed and a
// carriage return in names: shown as visible escapes, in the list and in the
// log of the still picture.
TEST_F(LibraryFaults, ControlBytesInNamesShowAsEscapes)
{
	tmp.write("music/a\x1b]0;owned\x07title.mp3");
	tmp.write("music/b\x1b[2Jclear.mp3");
	tmp.write("music/line\nfeed.ogg");
	tmp.write("music/cr\rname.mp3");
	tmp.write("music/p\x1b[H.mvi");
	tmp.write("settings", "random=0\nbackground=1\npath=" + music + "\n");
	const HostRun r = run("screen\nkey cancel\n");
	ASSERT_EQ(r.screens.size(), 1u);
	const std::string& screen = r.screens[0];
	EXPECT_TRUE(shows(screen, "a\\e]0;owned\\x07title.mp3")) << screen;
	EXPECT_TRUE(shows(screen, "b\\e[2Jclear.mp3")) << screen;
	EXPECT_TRUE(shows(screen, "line\\nfeed.ogg")) << screen;
	EXPECT_TRUE(shows(screen, "cr\\rname.mp3")) << screen;
	const bool logged = std::any_of(r.log.begin(), r.log.end(), [](const std::string& line) {
		return line.rfind("still-picture ", 0) == 0 && line.find("p\\e[H.mvi") != std::string::npos;
	});
	EXPECT_TRUE(logged) << testing::PrintToString(r.log);
}

// A name of 255 bytes (the longest a folder can hold), in a folder and as a
// file: listed, cut to the window, and the folder can be entered and left.
TEST_F(LibraryFaults, NamesOfTheLongestLength)
{
	const std::string longFile = std::string(251, 'f') + ".mp3";
	const std::string longDir = std::string(255, 'd');
	tmp.write("music/" + longFile);
	tmp.write("music/" + longDir + "/" + longFile);
	const HostRun r = run("screen\nkey down\nkey ok\nscreen\nkey ok\nscreen\nkey cancel\n");
	ASSERT_EQ(r.screens.size(), 3u);
	EXPECT_TRUE(shows(r.screens[0], "[DIR] ddddd")) << r.screens[0];
	EXPECT_TRUE(shows(r.screens[0], "fffff")) << r.screens[0];
	EXPECT_TRUE(shows(r.screens[1], "fffff")) << r.screens[1];
	EXPECT_FALSE(shows(r.screens[1], "[DIR] ddddd")) << r.screens[1];
	EXPECT_TRUE(shows(r.screens[2], "[DIR] ddddd")) << r.screens[2];
}

// Links that loop (to themselves, to each other, to the folder above): the
// listing ends and shows the folder; entering a link to the folder above
// lists that folder again.
TEST_F(LibraryFaults, SymbolicLinkLoopsInTheMusicFolder)
{
	tmp.write("music/song.mp3");
	ASSERT_EQ(symlink("self.mp3", (music + "/self.mp3").c_str()), 0);
	ASSERT_EQ(symlink("two", (music + "/one").c_str()), 0);
	ASSERT_EQ(symlink("one", (music + "/two").c_str()), 0);
	ASSERT_EQ(symlink(".", (music + "/again").c_str()), 0);
	const HostRun r = run("screen\nkey down\nkey ok\nscreen\nkey cancel\n");
	ASSERT_EQ(r.screens.size(), 2u);
	EXPECT_TRUE(shows(r.screens[0], "[DIR] again")) << r.screens[0];
	EXPECT_TRUE(shows(r.screens[0], "song.mp3")) << r.screens[0];
	EXPECT_TRUE(shows(r.screens[1], "song.mp3")) << r.screens[1];
}

// A playlist of 100,000 lines: listed, and the cursor reaches its end.
TEST_F(LibraryFaults, APlaylistOfAHundredThousandLines)
{
	std::ofstream m3u(music + "/list.m3u");
	for (int i = 0; i < 100000; ++i)
		m3u << "track" << i << ".mp3\n";
	m3u.close();
	const HostRun r = run("screen\nkey up\nscreen\nkey cancel\n");
	ASSERT_EQ(r.screens.size(), 2u);
	EXPECT_TRUE(shows(r.screens[0], "track0.mp3")) << r.screens[0];
	EXPECT_TRUE(shows(r.screens[1], "track99999.mp3")) << r.screens[1];
}

// A playlist that is a FIFO, a link to a device, or more than the reader takes
// never holds the host: the folder's own files are listed, and one debug line
// says why.
TEST_F(LibraryFaults, PlaylistsThatAreNoPlaylistLeaveTheFolderListed)
{
	struct Case
	{
		const char* name;
		std::function<void(const std::string& playlist)> make;
		const char* why;
	};
	// Device nodes of the test's own, numbered like /dev/zero and /dev/urandom.
	const auto deviceLink = [this](const char* node, int minor) {
		return [this, node, minor](const std::string& playlist) {
			const std::string path = tmp / node;
			ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0644, makedev(1, minor)), 0) << "device nodes need root";
			ASSERT_EQ(symlink(path.c_str(), playlist.c_str()), 0);
		};
	};
	const Case cases[] = {
	    {"Fifo", [](const std::string& playlist) { ASSERT_EQ(mkfifo(playlist.c_str(), 0644), 0); }, "is a FIFO"},
	    {"LinkToZeros", deviceLink("zero", 5), "is a device"},
	    {"LinkToRandomBytes", deviceLink("urandom", 9), "is a device"},
	    {"OneGigabyte",
	     [](const std::string& playlist) {
		     std::ofstream(playlist) << "x.mp3\n";
		     ASSERT_EQ(truncate(playlist.c_str(), off_t(1) << 30), 0);
	     },
	     "is larger than 32 MiB"},
	    {"OneEntryTooMany",
	     [](const std::string& playlist) {
		     std::ofstream m3u(playlist);
		     for (int i = 0; i <= 100000; ++i)
			     m3u << "track" << i << ".mp3\n";
	     },
	     "holds more than 100000 entries"},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const std::string folder = tmp.mkdir(std::string("music/") + c.name);
		tmp.write(std::string("music/") + c.name + "/a.mp3");
		tmp.write(std::string("music/") + c.name + "/b.ogg");
		c.make(folder + "/list.m3u");
		tmp.write("settings", "random=0\nbackground=0\npath=" + folder + "\n");
		const HostRun r = run("screen\nkey cancel\n");
		ASSERT_EQ(r.screens.size(), 1u) << r.err;
		std::vector<std::string> rows;
		for (const std::string& row : trimmedRows(r.screens[0]))
			if (row.find(".mp3") != std::string::npos || row.find(".ogg") != std::string::npos ||
			    row.find("[go up]") != std::string::npos)
				rows.push_back(row);
		EXPECT_EQ(rows, (std::vector<std::string>{">[go up]", "a.mp3", "b.ogg"})) << r.screens[0];
		std::vector<std::string> said;
		for (const std::string& line : r.log)
			if (line.rfind("debug ", 0) == 0)
				said.push_back(line);
		EXPECT_EQ(said, std::vector<std::string>{"debug failed to open m3u. " + folder + "/list.m3u " + c.why +
		                                         "; the folder's files are listed"});
	}
}

// A sub-folder is removed between two keys: going into it shows only
// "[go up]", and going up lists what is left.
TEST_F(LibraryFaults, AFolderRemovedWhileListed)
{
	tmp.write("music/keep.mp3");
	tmp.write("music/gone/song.mp3");
	LiveHost host(config);
	const std::string before = host.screen();
	ASSERT_TRUE(shows(before, "[DIR] gone")) << before;
	ASSERT_EQ(unlink((music + "/gone/song.mp3").c_str()), 0);
	ASSERT_EQ(rmdir((music + "/gone").c_str()), 0);
	host.send("key down\nkey ok");
	const std::string inside = host.screen();
	EXPECT_TRUE(shows(inside, "[go up]")) << inside;
	EXPECT_FALSE(shows(inside, "song.mp3")) << inside;
	host.send("key ok");
	const std::string after = host.screen();
	EXPECT_TRUE(shows(after, "keep.mp3")) << after;
	EXPECT_FALSE(shows(after, "[DIR] gone")) << after;
	host.send("key cancel");
	EXPECT_EQ(host.finish(), 0);
}
} // namespace
