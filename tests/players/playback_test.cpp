// The players in a child process behind the OSS wrapper and ALSA's file PCM:
// what reaches the device, compared with independent decoders, and how tracks
// end, fail and are stopped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "players/player_process.h"
#include "support/audio.h"
#include "support/tempdir.h"

namespace
{
const std::string fixtures = VOVE_FIXTURES;

std::vector<std::string> fields(const std::string& answer)
{
	std::vector<std::string> out;
	std::istringstream in(answer);
	std::string field;
	while (std::getline(in, field, '\t'))
		out.push_back(field);
	return out;
}

std::vector<int16_t> samplesOf(const std::string& bytes, bool bigEndian)
{
	TempDir tmp;
	return loadCapture(tmp.write("pcm.raw", bytes), bigEndian);
}

// Plays `file` to its end on `kind` beside a cat, as the GUI does.
struct Played
{
	std::vector<std::string> texts; // info, total, title, artist, date, album, genre
	std::vector<std::string> messages;
	std::string err;
	std::vector<std::string> captures;
};

Played playToEnd(const std::string& home, const std::string& kind, const std::string& file)
{
	PlayerProcess proc(home);
	Played played;
	EXPECT_EQ(proc.command("cat").rfind("cat ", 0), 0u);
	EXPECT_EQ(proc.command("play " + kind + " " + file), "play 1");
	EXPECT_EQ(proc.command("waitcat " + kind), "cat-ended signal=9");
	EXPECT_EQ(proc.command("stop " + kind), "stopped playing=0 running=0");
	const std::vector<std::string> t = fields(proc.command("texts " + kind));
	played.texts.assign(t.begin() + 1, t.end());
	played.texts.resize(7);
	EXPECT_EQ(proc.finish(), 0) << proc.err;
	played.messages = proc.messages;
	played.err = proc.err;
	return played;
}

class Playback : public ::testing::Test
{
protected:
	TempDir tmp;

	// Device bytes of this test go to `name`, one file per opening.
	std::string captureTo(const std::string& name)
	{
		writeAsoundrc(tmp.path(), tmp / name);
		return tmp / name;
	}
};

TEST_F(Playback, MpegMatchesIndependentDecoder)
{
	const struct
	{
		const char* file;
		const char* values;
		const char* total; // from the audio alone
		const char* reference = nullptr; // the same audio, if mpg123 cannot take the file
	} cases[] = {
	    {"cbr.mp3", "128kbs / 44.1KHz / joint stereo", "0:02"},
	    {"vbr.mp3", "/ 44.1KHz / joint stereo", "0:03"},
	    {"vbr9.mp3", "/ 22.0KHz / joint stereo", "0:10"},
	    {"mono.mp3", "64kbs / 44.1KHz / single channel", "0:02"},
	    {"sr22050.mp3", "64kbs / 22.0KHz / joint stereo", "0:02"},
	    {"sr48000.mp3", "192kbs / 48.0KHz / joint stereo", "0:02"},
	    {"crc.mp3", "128kbs / 44.1KHz / joint stereo", "0:02"},
	    {"free.mp3", "400kbs / 44.1KHz / joint stereo", "0:02"},
	    // Tags, padding and junk take no time.
	    {"apic.mp3", "128kbs / 44.1KHz / joint stereo", "0:02"},
	    {"padded.mp3", "128kbs / 44.1KHz / joint stereo", "0:02"},
	    {"junk.mp3", "128kbs / 44.1KHz / joint stereo", "0:02", "cbr.mp3"},
	    {"id3v1.mp3", "128kbs / 44.1KHz / joint stereo", "0:02"},
	    {"ape.mp3", "128kbs / 44.1KHz / joint stereo", "0:02"},
	    // Files of a few frames play whole.
	    {"two.mp3", "128kbs / 44.1KHz / joint stereo", "0:00"},
	    {"three.mp3", "128kbs / 44.1KHz / joint stereo", "0:00"},
	    // Stereo and joint stereo frames in turn: one stream.
	    {"altstereo.mp3", "128kbs / 44.1KHz / normal stereo", "0:02"},
	    {"layer2.mp3", "192kbs / 44.1KHz / normal stereo", "0:02"},
	    {"layer1.mp3", "384kbs / 48.0KHz / normal stereo", "0:00"},
	    {"layer1mono.mp3", "192kbs / 32.0KHz / single channel", "0:00"},
	    {"layer1joint.mp3", "256kbs / 44.1KHz / joint stereo", "0:00"},
	    // Lengths from encoders' own ways: ffmpeg's Info frame in another
	    // stereo mode than its audio, shine without a header frame and with a
	    // last frame cut short, and junk after the last frame.
	    {"ffmpeg.mp3", "/ 44.1KHz / joint stereo", "0:05"},
	    {"shine.mp3", "128kbs / 44.1KHz / normal stereo", "0:02"},
	    {"tailjunk.mp3", "128kbs / 44.1KHz / joint stereo", "0:02", "noinfo.mp3"},
	    {"ffmpegjunk.mp3", "/ 44.1KHz / joint stereo", "0:05", "ffmpeg.mp3"},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.file);
		const std::string capture = captureTo(std::string(c.file) + ".raw");
		const Played played = playToEnd(tmp.path(), "mp3", fixtures + "/" + c.file);
		EXPECT_EQ(played.err, "mp3play: end of input stream\n");
		EXPECT_TRUE(played.messages.empty()) << played.messages.front();
		EXPECT_NE(played.texts[0].find(c.values), std::string::npos) << played.texts[0];
		EXPECT_EQ(played.texts[1], c.total);
		ASSERT_EQ(captureFiles(capture).size(), 1u);

		// Big-endian pairs; every frame to the last, lame's Info frame not
		// played.
		const std::vector<int16_t> ours = loadCapture(capture, true);
		const std::vector<int16_t> ref = referenceDecode(fixtures + "/" + (c.reference ? c.reference : c.file));
		EXPECT_EQ(ours.size(), ref.size());
		const Alignment a = align(ours, ref, 1152);
		EXPECT_EQ(a.shift, 0);
		EXPECT_GT(a.snrDb, 50.0);
		if (std::string(c.values).find("single") != std::string::npos)
		{
			for (size_t i = 0; i + 1 < ours.size(); i += 2)
				ASSERT_EQ(ours[i], ours[i + 1]) << "frame " << i / 2;
		}
	}
}

// Joined MPEG files and chained Ogg files change rate (and channels) midway:
// each part plays at its own rate. The device here converts everything to
// 48 kHz, so a part played at another part's rate would come out too long or
// too short.
TEST_F(Playback, RateChangesAreFollowed)
{
	if (VOVE_SOUND_STANDIN)
		GTEST_SKIP() << "the stand-in sound device converts no rates";
	const std::string capture = tmp / "cap.raw";
	std::ofstream(tmp / ".asoundrc") << "pcm.!default { type plug; slave { pcm { type file; slave.pcm \"null\"; file \""
	                                 << capture << "\"; format \"raw\" } rate 48000 channels 2 format S16_LE } }\n";
	const auto frames = [](const std::string& file, int channels) {
		return static_cast<long long>(referenceDecode(fixtures + "/" + file, channels).size() / 2);
	};
	const struct
	{
		const char* kind;
		const char* file;
		const char* values;
		long long frames48k; // frames at 48 kHz
	} cases[] = {
	    // The second file's Info frame is in the middle of the stream: it
	    // plays as one frame of silence.
	    {"mp3", "joined.mp3", "/ 44.1KHz / joint stereo",
	     frames("sr22050.mp3", 2) * 48000 / 22050 + (frames("cbr.mp3", 2) + 1152) * 48000 / 44100},
	    {"ogg", "chained.ogg", "/ 22kHz / Channels 1",
	     frames("stereo.ogg", 2) * 48000 / 44100 + frames("lowmono.ogg", 1) * 48000 / 22050},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.file);
		const Played played = playToEnd(tmp.path(), c.kind, fixtures + "/" + c.file);
		EXPECT_NE(played.texts[0].find(c.values), std::string::npos) << played.texts[0];
		EXPECT_EQ(played.texts[1], "0:04");
		const auto got = static_cast<long long>(readFile(capture).size() / 4);
		EXPECT_NEAR(got, c.frames48k, c.frames48k / 100);
	}
}

// Each part of joined MPEG files as its own file decodes.
TEST_F(Playback, JoinedMpegMatchesItsParts)
{
	const std::string capture = captureTo("cap.raw");
	const Played played = playToEnd(tmp.path(), "mp3", fixtures + "/joined.mp3");
	EXPECT_EQ(played.err, "mp3play: end of input stream\n");
	const std::vector<int16_t> ours = loadCapture(capture, true);
	const std::vector<int16_t> first = referenceDecode(fixtures + "/sr22050.mp3");
	const std::vector<int16_t> second = referenceDecode(fixtures + "/cbr.mp3");
	ASSERT_EQ(ours.size(), first.size() + 2 * 1152 + second.size());
	EXPECT_GT(align(ours, first, 0, static_cast<long>(first.size() / 2)).snrDb, 60.0);
	const Alignment a = align(std::vector<int16_t>(ours.begin() + static_cast<long>(first.size()), ours.end()), second, 1152);
	EXPECT_EQ(a.shift, 1152);
	EXPECT_GT(a.snrDb, 60.0);
}

TEST_F(Playback, OggMatchesIndependentDecoder)
{
	const struct
	{
		const char* file;
		int channels;
		const char* title;
	} cases[] = {{"stereo.ogg", 2, "ARTIST=a"}, {"mono.ogg", 1, "TITLE=Mono"}};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.file);
		const std::string capture = captureTo(std::string(c.file) + ".raw");
		const Played played = playToEnd(tmp.path(), "ogg", fixtures + "/" + c.file);
		EXPECT_EQ(played.err, "");
		EXPECT_TRUE(played.messages.empty()) << played.messages.front();
		EXPECT_NE(played.texts[0].find("kHz / Channels " + std::to_string(c.channels)), std::string::npos)
		    << played.texts[0];
		// Tremor's average leaves out the headers, so the estimate runs long.
		unsigned minutes = 0, seconds = 60;
		char end = 0;
		EXPECT_EQ(std::sscanf(played.texts[1].c_str(), "%u:%2u%c", &minutes, &seconds, &end), 2) << played.texts[1];
		EXPECT_LT(seconds, 60u);
		EXPECT_EQ(played.texts[2], c.title);
		ASSERT_EQ(captureFiles(capture).size(), 1u);

		// The machine's byte order, as many channels as the stream has.
		std::vector<int16_t> ours = loadCapture(capture, machineBigEndian);
		if (c.channels == 1)
		{
			std::vector<int16_t> doubled;
			for (int16_t s : ours)
				doubled.insert(doubled.end(), {s, s});
			ours.swap(doubled);
		}
		const std::vector<int16_t> ref = referenceDecode(fixtures + "/" + c.file, c.channels);
		EXPECT_EQ(ours.size(), ref.size());
		const Alignment a = align(ours, ref, 0);
		EXPECT_GT(a.snrDb, 60.0);
	}
}

TEST_F(Playback, TrackEndEndsOnlyTheOwnCat)
{
	captureTo("cap.raw");
	// A cat of the test's own, not a child of the player's process.
	int in[2];
	ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_adddup2(&actions, in[0], 0);
	char arg0[] = "cat";
	char* argv[] = {arg0, nullptr};
	pid_t unrelated = -1;
	ASSERT_EQ(posix_spawn(&unrelated, "/bin/cat", &actions, nullptr, argv, environ), 0);
	posix_spawn_file_actions_destroy(&actions);
	close(in[0]);

	playToEnd(tmp.path(), "mp3", fixtures + "/cbr.mp3"); // waits for its own cat's SIGKILL
	playToEnd(tmp.path(), "ogg", fixtures + "/stereo.ogg");

	EXPECT_EQ(waitpid(unrelated, nullptr, WNOHANG), 0) << "an unrelated cat was ended";
	kill(unrelated, SIGKILL);
	waitpid(unrelated, nullptr, 0);
	close(in[1]);
}

// Tracks that cannot be played still end, so the GUI moves on.
TEST_F(Playback, FailedTracksEndToo)
{
	const std::string missing = tmp / "missing.mp3";
	const std::string text = tmp.write("text.ogg", "no audio in here\n");
	const std::string garbage = tmp.write("garbage.mp3", std::string(3000, 'x'));
	const std::string fifo = tmp / "fifo.mp3";
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	const struct
	{
		const char* kind;
		std::string file;
		std::vector<std::string> messages;
		std::string err;
	} cases[] = {
	    {"mp3", missing, {"error open id3 file"}, "Error opening file " + missing + "\n"},
	    {"ogg", missing, {}, "Error opening file " + missing + "\n"},
	    {"ogg", text, {"<< not Ogg bitstream >>"}, ""},
	    // No frame: the device is not set up and nothing is written.
	    {"mp3", garbage, {}, "mp3play: end of input stream\n"},
	    // PCM whose bytes look like frame headers here and there.
	    {"mp3", fixtures + "/nonaudio.mp3", {}, "mp3play: end of input stream\n"},
	    // Tables that pass for Layer I frames, silent and loud.
	    {"mp3", fixtures + "/table.mp3", {}, "mp3play: end of input stream\n"},
	    // Headers that claim frames longer than the input buffer: the
	    // decoder moves on instead of turning on the spot.
	    {"mp3", fixtures + "/spin.mp3", {}, "mp3play: end of input stream\n"},
	    // Headers without audio.
	    {"ogg", fixtures + "/noaudio.ogg", {}, ""},
	    // A chain whose second link lost its setup headers.
	    {"ogg", fixtures + "/badlink.ogg", {"<< not Ogg bitstream >>"}, ""},
	    // No regular file: nothing waits for a writer or reads without end.
	    {"mp3", fifo, {"error open id3 file"}, "Error opening file " + fifo + "\n"},
	    {"ogg", fifo, {}, "Error opening file " + fifo + "\n"},
	    {"mp3", "/dev/zero", {"error open id3 file"}, "Error opening file /dev/zero\n"},
	    {"ogg", tmp.path(), {}, "Error opening file " + tmp.path() + "\n"},
	};
	const std::string capture = captureTo("cap.raw");
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.file);
		const Played played = playToEnd(tmp.path(), c.kind, c.file);
		EXPECT_EQ(played.messages, c.messages);
		EXPECT_EQ(played.err, c.err);
	}
	for (const std::string& file : captureFiles(capture))
		EXPECT_EQ(readFile(file), "") << file;
}

TEST_F(Playback, FailedThreadCreationLeavesThePlayerIdle)
{
	for (const std::string kind : {"mp3", "ogg"})
	{
		PlayerProcess proc("");
		EXPECT_EQ(proc.command("nothreads"), "ok");
		EXPECT_EQ(proc.command("play " + kind + " " + fixtures + "/cbr.mp3"), "play 0");
		EXPECT_EQ(proc.command("state " + kind), "playing=0 running=0");
		EXPECT_EQ(proc.command("stop " + kind), "stopped playing=0 running=0");
		EXPECT_EQ(proc.command("threads"), "ok");
		EXPECT_EQ(proc.finish(), 0) << proc.err;
		const std::string unit = kind == "mp3" ? "mp3play" : "oggplay";
		EXPECT_EQ(proc.err.rfind(unit + ": pthread_create(PlayThread): ", 0), 0u) << proc.err;
	}
}

// The device is a FIFO read by the test, so playback goes at the test's pace
// and can be stopped midway.
class PacedPlayback : public Playback
{
protected:
	std::string fifo = tmp / "device.fifo";
	int reader = -1;
	std::string bytes;

	PacedPlayback()
	{
		mkfifo(fifo.c_str(), 0600);
		// Held open for writing too: no end of file between two openings.
		reader = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
		writeAsoundrc(tmp.path(), fifo, true);
	}
	~PacedPlayback() override { close(reader); }

	void readAtLeast(size_t size)
	{
		char buffer[65536];
		while (bytes.size() < size)
		{
			pollfd p = {reader, POLLIN, 0};
			ASSERT_EQ(poll(&p, 1, 300000), 1) << "no sound after " << bytes.size() << " bytes";
			const ssize_t got = read(reader, buffer, sizeof buffer);
			if (got > 0)
				bytes.append(buffer, static_cast<size_t>(got));
		}
	}

	void readRest()
	{
		char buffer[65536];
		ssize_t got;
		while ((got = read(reader, buffer, sizeof buffer)) > 0)
			bytes.append(buffer, static_cast<size_t>(got));
	}
};

TEST_F(PacedPlayback, StopDuringPlayback)
{
	// 10 s of 44.1 kHz stereo.
	const size_t wholeTrack = 10 * 44100 * 4;
	for (const std::string kind : {"mp3", "ogg"})
	{
		SCOPED_TRACE(kind);
		bytes.clear();
		const std::string file = fixtures + "/long." + kind;
		PlayerProcess proc(tmp.path());
		proc.command("cat");
		EXPECT_EQ(proc.command("play " + kind + " " + file), "play 1");
		readAtLeast(65536);
		const size_t beforeStop = bytes.size();
		EXPECT_EQ(proc.command("stop " + kind, reader, &bytes), "stopped playing=0 running=0");
		EXPECT_EQ(proc.command("catalive"), "cat alive=0") << "the stopped track ends like any other";
		EXPECT_EQ(proc.finish(), 0) << proc.err;
		readRest();
		// Counted from the stop request: the test drains the FIFO while the
		// player stops, so how much more comes depends on how soon the decoding
		// thread sees the stop (the bound at a card's pace is stop_latency_bench's);
		// a stop that let the track play on would pass the rest of it.
		EXPECT_LT(bytes.size() - beforeStop, wholeTrack / 2);

		const bool mpeg = kind == "mp3";
		const std::vector<int16_t> ours = samplesOf(bytes, mpeg || machineBigEndian);
		const Alignment a = align(ours, referenceDecode(file), mpeg ? 1152 : 0);
		EXPECT_EQ(a.shift, 0);
		EXPECT_GT(a.snrDb, 50.0);
	}
}

// The length is known from the first frame on: from ffmpeg's Info frame,
// where the bit rate of the silent start would make it seconds longer.
TEST_F(PacedPlayback, MpegLengthFromTheStart)
{
	PlayerProcess proc(tmp.path());
	proc.command("cat");
	EXPECT_EQ(proc.command("play mp3 " + fixtures + "/ffmpeg.mp3"), "play 1");
	// Still in the silent seconds: the device holds less than a second.
	readAtLeast(4088);
	const std::vector<std::string> t = fields(proc.command("texts mp3"));
	ASSERT_GE(t.size(), 3u);
	EXPECT_EQ(t[2], "0:05");
	EXPECT_EQ(proc.command("stop mp3", reader, &bytes), "stopped playing=0 running=0");
	EXPECT_EQ(proc.finish(), 0) << proc.err;
}

TEST_F(PacedPlayback, PlayWhilePlayingStopsTheFirstTrack)
{
	const std::string file = fixtures + "/long.mp3";
	PlayerProcess proc(tmp.path());
	proc.command("cat");
	EXPECT_EQ(proc.command("play mp3 " + file), "play 1");
	readAtLeast(65536);
	proc.command("cat"); // the second track's
	EXPECT_EQ(proc.command("play mp3 " + file, reader, &bytes), "play 1");
	EXPECT_EQ(proc.command("catalive"), "cat alive=0") << "the first track's end ends its own cat";
	// The second track cannot end before the test reads it.
	EXPECT_EQ(proc.command("waitcat mp3", reader, &bytes), "cat-ended signal=9");
	EXPECT_EQ(proc.command("stop mp3"), "stopped playing=0 running=0");
	EXPECT_EQ(proc.finish(), 0) << proc.err;
	readRest();

	// A part of the first track, then the whole second one.
	const std::vector<int16_t> ours = samplesOf(bytes, true);
	const std::vector<int16_t> ref = referenceDecode(file);
	const long refFrames = static_cast<long>(ref.size() / 2);
	const long ourFrames = static_cast<long>(ours.size() / 2);
	ASSERT_GT(ourFrames, refFrames);
	EXPECT_LT(ourFrames, 2 * refFrames);
	const std::vector<int16_t> second(ours.end() - 2 * refFrames, ours.end());
	const Alignment tail = align(second, ref, 1152);
	EXPECT_EQ(tail.shift, 0);
	EXPECT_GT(tail.snrDb, 50.0);
	EXPECT_GT(align(ours, ref, 1152, 16384).snrDb, 50.0);
}
} // namespace
