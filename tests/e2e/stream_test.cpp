// Tracks through the read-ahead source, end to end: the real box host at a
// sound card's pace, the plug-in and the OSS wrapper, playing from a share
// that stalls (a FUSE file system), from a real Icecast 2 station and from a
// server that misbehaves. Each test acts on the host's events.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/audio.h"
#include "support/boxhost_run.h"
#include "support/live_host.h"
#include "support/hostile_http.h"
#include "support/icecast.h"
#include "support/stallfs.h"
#include "support/tempdir.h"

namespace
{
// Whether the main thread of `pid` has ended (the plug-in has returned and the
// host left its main function), whatever other threads still wait.
bool mainThreadEnded(pid_t pid)
{
	std::ifstream stat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
	std::string line;
	if (!std::getline(stat, line))
		return true;
	const size_t close = line.rfind(')');
	return close != std::string::npos && line.size() > close + 2 && (line[close + 2] == 'Z' || line[close + 2] == 'X');
}

class E2eStream : public ::testing::Test
{
protected:
	TempDir tmp;
	std::string backing = tmp.mkdir("backing");
	std::string capture = tmp / "cap.raw";

	std::string settings(const std::string& folder)
	{
		return tmp.write("settings", "random=0\nbackground=0\npath=" + folder + "\n");
	}

	LiveHost host(const std::string& folder)
	{
		return LiveHost(settings(folder), {"--realtime", "--audio-out", capture}, tmp / "host.err");
	}
	std::string hostErrors() { return readFile(tmp / "host.err"); }

	// The capture of `file` played from a folder of its own, as fast as it decodes.
	std::string plainCapture(const std::string& file)
	{
		const std::string folder = tmp.mkdir("plain");
		std::ifstream in(file, std::ios::binary);
		std::ofstream(folder + "/a.mp3", std::ios::binary) << in.rdbuf();
		HostOptions options;
		options.script = "key down\nkey ok\nwait sound-close\nkey cancel\n";
		options.config = settings(folder);
		options.args = {"--audio-out", tmp / "plain.raw"};
		const HostRun run = runBoxhost(options);
		EXPECT_EQ(run.status, 0) << run.err;
		return readFile(tmp / "plain.raw");
	}
};
} // namespace

// A share that stalls for 2.5 s in every 3 s of reading, at a card's pace:
// the track plays without a gap, and its capture is the one of the plain file.
// A gap the stalls made would last about as long as one; a machine too busy
// to feed the card in time makes short ones of its own, which are let be.
TEST_F(E2eStream, StallingShareIsNeverHeard)
{
	makeTrack(backing + "/a.mp3", 12, "sine 440", "Stalled", "Share");
	VOVE_STALLFS_OR_SKIP(fs, backing);
	fs->stallEvery(2500, 3000);
	LiveHost h = host(fs->mountPoint());
	h.send("key down");
	h.send("key ok");
	ASSERT_NE(h.until("sound-close"), "") << hostErrors();
	h.send("key cancel");
	fs->stallEvery(0, 1000);
	EXPECT_EQ(h.finish(), 0) << hostErrors();
	EXPECT_LT(longestGapMs(h.lines), 1000);
	const std::vector<std::string> captures = captureFiles(capture);
	ASSERT_FALSE(captures.empty());
	EXPECT_TRUE(readFile(captures[0]) == plainCapture(backing + "/a.mp3"));
}

// While the share holds a read of the playing track: a skip plays the next
// entry (on another disk), and leaving ends the plug-in and the host's main
// thread; the held read finishes later, on its own.
//
// The process itself cannot end before the read does (the kernel waits for
// the file system's answer), so each host is waited for only after the
// release. The first leaves after it, which lets its leak check run.
TEST_F(E2eStream, SkipAndLeaveWhileTheShareHangs)
{
	makeTrack(backing + "/a.mp3", 5, "sine 440", "Held", "Share");
	const std::string other = tmp.mkdir("other") + "/b.mp3";
	makeTrack(other, 1, "sine 660", "Other", "Disk");
	tmp.write("backing/list.m3u", "a.mp3\n" + other + "\n");
	VOVE_STALLFS_OR_SKIP(fs, backing);
	fs->holdReadsAt("a.mp3", 0);
	LiveHost h = host(fs->mountPoint());
	h.send("key down");
	h.send("key ok");
	fs->waitHeld();
	h.send("key down");
	ASSERT_NE(h.until("sound-open"), "") << hostErrors();
	fs->release();
	h.send("key cancel");
	EXPECT_EQ(h.finish(), 0) << hostErrors();
	fs->holdReadsAt("a.mp3", 0);

	// A leak check at the exit (AddressSanitizer's builds) stops every thread
	// first, which the one inside the held read cannot be until it ends:
	// this host leaves without it.
	const char* sanitizer = std::getenv("ASAN_OPTIONS");
	const std::string asanOptions = sanitizer ? sanitizer : "";
	setenv("ASAN_OPTIONS", (asanOptions + (asanOptions.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
	LiveHost left = host(fs->mountPoint());
	if (sanitizer)
		setenv("ASAN_OPTIONS", asanOptions.c_str(), 1);
	else
		unsetenv("ASAN_OPTIONS");
	left.send("key down");
	left.send("key ok");
	fs->waitHeld();
	left.send("key cancel");
	left.send("screen");
	// The host's own event: it takes no more script lines once the plug-in
	// has returned; its main thread ends while the read is still held.
	const pid_t pid = left.processId();
	const auto bound = std::chrono::steady_clock::now() + std::chrono::minutes(1);
	while (!mainThreadEnded(pid) && std::chrono::steady_clock::now() < bound)
		usleep(10000);
	EXPECT_TRUE(mainThreadEnded(pid)) << hostErrors();
	fs->release();
	EXPECT_EQ(left.finish(), 0) << hostErrors();
}

// A real Icecast station, MP3 and Ogg, with and without an extension in the
// address: it plays without a gap (short ones a busy machine makes are let
// be, as above), the view says it is live, and an MP3 station's title and
// name are shown.
TEST_F(E2eStream, IcecastStationPlaysWithItsTitle)
{
	const std::string mp3 = tmp / "feed.mp3";
	makeTrack(mp3, 20, "sine 440", "Feed", "Station");
	const std::string ogg = tmp / "feed.ogg";
	makeVorbis(ogg, 20, 44100, 2);
	IcecastServer station;
	station.feed("/live.mp3", mp3, "audio/mpeg", IcecastServer::Feed::Loop, "Vove Radio");
	station.feed("/radio", mp3, "audio/mpeg", IcecastServer::Feed::Loop, "Vove Radio");
	station.feed("/live.ogg", ogg, "application/ogg");
	station.feed("/oggradio", ogg, "application/ogg");
	station.setTitle("/live.mp3", "Some Artist - Some Title");
	station.setTitle("/radio", "Some Artist - Some Title");
	// The Ogg player writes the machine's own byte order.
	const char* const oggFormat = machineBigEndian ? "sound-open 44100 2 S16_BE" : "sound-open 44100 2 S16_LE";
	const struct
	{
		const char* mount;
		const char* format;
		bool titled;
	} cases[] = {{"/live.mp3", "sound-open 44100 2 S16_BE", true},
	             {"/radio", "sound-open 44100 2 S16_BE", true},
	             {"/live.ogg", oggFormat, false},
	             {"/oggradio", oggFormat, false}};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.mount);
		const std::string folder = tmp.mkdir(std::string("list") + (c.mount + 1));
		tmp.write(folder.substr(tmp.path().size() + 1) + "/list.m3u", "#EXTM3U\n" + station.url(c.mount) + "\n");
		LiveHost h = host(folder);
		h.send("key down");
		h.send("key ok");
		ASSERT_NE(h.until("sound-open"), "") << hostErrors();
		EXPECT_EQ(h.lines.back(), c.format);
		h.send("key ok");
		std::string view = h.screen();
		EXPECT_TRUE(hasRow(view, "TIME= live")) << view;
		if (c.titled)
		{
			// The title comes with the audio of the metadata block that
			// carries it: the view, a snapshot, is built again until then.
			const auto bound = std::chrono::steady_clock::now() + std::chrono::minutes(1);
			while (!hasRow(view, "TITLE=Some Artist - Some Title") && std::chrono::steady_clock::now() < bound)
			{
				h.send("key ok");
				h.send("key ok");
				view = h.screen();
			}
			EXPECT_TRUE(hasRow(view, "TITLE=Some Artist - Some Title")) << view;
			EXPECT_TRUE(hasRow(view, "ALBUM=Vove Radio")) << view;
		}
		h.send("key cancel");
		EXPECT_EQ(h.finish(), 0) << hostErrors();
		EXPECT_LT(longestGapMs(h.lines), 1000);
	}
}

// A file served with its length plays as the same file from a disk does, and
// shows its length; what cannot be played (unreachable, an error status, a
// web page, a password refused, a server that never answers) is passed over,
// named without its password, and the next entry plays.
TEST_F(E2eStream, ServedFilesPlayAndBadAddressesArePassedOver)
{
	const std::string local = tmp / "a.mp3";
	makeTrack(local, 2, "sine 440", "Served", "File");
	HostileHttp server(readFile(local));
	const std::string folder = tmp.mkdir("list");
	std::string wrong = server.secretUrl();
	wrong.replace(wrong.find(server.password()), server.password().size(), "not-the-password");
	tmp.write("list/list.m3u", "http://127.0.0.1:1/radio\n" + server.url("/404") + "\n" + server.url("/html") + "\n" +
	                               wrong + "\n" + server.url("/silent") + "\n" + server.url("/file.mp3") + "\n");
	LiveHost h = host(folder);
	h.send("key down");
	h.send("key ok");
	// The list plays in name order: the served file, then round the bad
	// addresses to the file again.
	ASSERT_NE(h.until("sound-close"), "") << hostErrors();
	ASSERT_NE(h.until("sound-open"), "") << hostErrors();
	h.send("key cancel");
	EXPECT_EQ(h.finish(), 0) << hostErrors();
	const std::string errors = hostErrors();
	// libcurl's words for it differ between its versions.
	EXPECT_NE(errors.find("Error opening file http://127.0.0.1:1/radio (Co"), std::string::npos) << errors;
	EXPECT_NE(errors.find("Error opening file " + server.url("/404") + " (HTTP 404)"), std::string::npos) << errors;
	EXPECT_NE(errors.find("is no audio (text/html"), std::string::npos) << errors;
	EXPECT_NE(errors.find("(HTTP 401)"), std::string::npos) << errors;
	EXPECT_NE(errors.find("(no audio within 10 s)"), std::string::npos) << errors;
	EXPECT_EQ(errors.find("not-the-password"), std::string::npos) << errors;
	const std::string plain = plainCapture(local);
	bool played = false;
	for (const std::string& file : captureFiles(capture))
		played = played || readFile(file) == plain;
	EXPECT_TRUE(played);
}
