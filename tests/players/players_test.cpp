// The players inside this process: number conversions, status texts, tags, and
// the decoders handed a plain file in place of the sound device, where every
// OSS request fails.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <thread>

#include "mp3play/mp3play.h"
#include "mp3play/mpegframes.h"
#include "oggplay/oggplay.h"
#include "support/audio.h"
#include "support/tempdir.h"

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace
{
const std::string fixtures = VOVE_FIXTURES;

std::string repeat(const std::string& s, int n)
{
	std::string out;
	for (int i = 0; i < n; ++i)
		out += s;
	return out;
}

TEST(PlayerSamples, ConvertShiftingDownAndSaturating)
{
	const struct
	{
		mad_fixed_t in;
		int16_t out;
	} cases[] = {{0x10000000, 32767}, {0x0FFFFFFF, 32767},  {-0x10000000, -32768}, {-0x10000001, -32768},
	             {0x2000, 1},         {0x1FFF, 0},          {-1, -1},              {-0x2001, -2},
	             {0x7FFFFFFF, 32767}, {-0x7FFFFFFF, -32768}};
	for (const auto& c : cases)
		EXPECT_EQ(toPcm16(c.in), c.out) << std::hex << c.in;
}

TEST(PlayerSamples, AverageBitrateFollowsEachChange)
{
	// Frames at 128000, 160000, 128000 and 192000 bit/s.
	unsigned long average = 128000;
	average = averageBitrate(1, average, 160000);
	EXPECT_EQ(average, 144000u);
	average = averageBitrate(2, average, 128000);
	EXPECT_EQ(average, 138666u);
	average = averageBitrate(3, average, 192000);
	EXPECT_EQ(average, 151999u);
}

TEST(PlayerTexts, MpegValuesAndLength)
{
	const struct
	{
		int mode;
		unsigned long bitrate;
		unsigned samplerate;
		long audioBytes;
		long headerSeconds;
		const char* info;
		const char* total;
		long countedSeconds = -1;
	} cases[] = {
	    {2, 128000, 44100, 4000000, -1, "128kbs / 44.1KHz / joint stereo", "4:10"},
	    {0, 64000, 22050, 160000, -1, "64kbs / 22.0KHz / single channel", "0:20"},
	    {1, 192000, 48000, 0, -1, "192kbs / 48.0KHz / dual channel", "0:00"},
	    {3, 320000, 32000, 2400000, -1, "320kbs / 32.0KHz / normal stereo", "1:00"},
	    {9, 128000, 44100, 16000, -1, "128kbs / 44.1KHz / unkn. mode", "0:01"},
	    // Free format: no bit rate, no division.
	    {2, 0, 44100, 4000000, -1, "0kbs / 44.1KHz / joint stereo", "0:00"},
	    // 600 MB: the bytes times 8 pass 2^32.
	    {2, 128000, 44100, 600000000, -1, "128kbs / 44.1KHz / joint stereo", "625:00"},
	    // A header frame's count holds whatever the average bit rate.
	    {2, 35000, 44100, 4000000, 240, "35kbs / 44.1KHz / joint stereo", "4:00"},
	    // The frames' count, once complete, holds over both and is final.
	    {2, 35000, 44100, 4000000, 240, "35kbs / 44.1KHz / joint stereo", "4:10", 250},
	};
	CMP3Player& p = *CMP3Player::getInstance();
	for (const auto& c : cases)
	{
		p.mode = c.mode;
		p.bitrate = c.bitrate;
		p.samplerate = c.samplerate;
		p.audioBytes = c.audioBytes;
		p.headerSeconds = c.headerSeconds;
		p.countedSeconds = c.countedSeconds;
		p.CreateInfo();
		EXPECT_EQ(p.texts().infoText, c.info);
		EXPECT_EQ(p.texts().totalText, c.total) << c.audioBytes << " bytes at " << c.bitrate;
		EXPECT_EQ(p.texts().lengthFinal, c.countedSeconds >= 0);
	}
}

TEST(PlayerTexts, LengthEstimateNeedsRateAndSize)
{
	const struct
	{
		long long bytes;
		long long bitrate;
		unsigned long long seconds;
	} cases[] = {{4000000, 128000, 250}, {960000, 128000, 60}, {4000000, 0, 0}, {4000000, -131, 0},
	             {-1, 128000, 0},        {1, 1, 8},            {600000000, 128000, 37500}};
	for (const auto& c : cases)
		EXPECT_EQ(estimateSeconds(c.bytes, c.bitrate), c.seconds) << c.bytes << " bytes at " << c.bitrate;
	Vorbisplay& p = *Vorbisplay::getInstance();
	p.setLength(3599);
	EXPECT_EQ(p.texts().totalText, "59:59");
	p.setLength(0);
	EXPECT_EQ(p.texts().totalText, "0:00");
}

// The tags at a file's end are no audio: ID3v1 and APEv2 (with its header).
TEST(PlayerTexts, TrailingTagsAreMeasured)
{
	const struct
	{
		const char* file;
		long tags;
	} cases[] = {{"cbr.mp3", 0}, {"id3v1.mp3", 128}, {"ape.mp3", 128 + 32 + 8 + 18 + 100000 + 32}};
	for (const auto& c : cases)
	{
		FILE* file = std::fopen((fixtures + "/" + c.file).c_str(), "r");
		ASSERT_NE(file, nullptr) << c.file;
		std::fseek(file, 0, SEEK_END);
		const long size = std::ftell(file);
		EXPECT_EQ(trailingTagBytes(file, size), c.tags) << c.file;
		EXPECT_EQ(std::ftell(file), 0L) << "put back at the start";
		std::fclose(file);
	}
}

TEST(PlayerTexts, CutsAtCharacterBoundary)
{
	CMP3Player& p = *CMP3Player::getInstance();
	const struct
	{
		std::string in;
		std::string out;
	} cases[] = {
	    {std::string(150, 'a'), std::string(99, 'a')},
	    {std::string(99, 'b'), std::string(99, 'b')},
	    // Two-byte characters: the 50th would be split at byte 99.
	    {repeat("é", 50), repeat("é", 49)},
	    // A four-byte character starting at byte 97.
	    {std::string(97, 'c') + "😀", std::string(97, 'c')},
	    {std::string(95, 'c') + "😀", std::string(95, 'c') + "😀"},
	};
	for (const auto& c : cases)
	{
		p.setText(p.title, c.in.c_str());
		EXPECT_EQ(p.texts().title, c.out);
	}
}

TEST(PlayerTags, Id3TagsFillFiveTexts)
{
	const struct
	{
		const char* file;
		PlayerTexts tags;
	} cases[] = {
	    {"id3v1.mp3", {"", "", "Version One", "Old Artist", "1987", "Old Album", "Rock"}},
	    {"id3v23.mp3", {"", "", "Zwölf Boxkämpfer", "Ærø Kvartet", "1999", "Ünïcode", "Jazz"}},
	    {"id3v24be.mp3", {"", "", "Zwölf Boxkämpfer", "Ærø Kvartet", "1999", "Ünïcode", "Jazz"}},
	    // 50 two-byte characters, cut before the one byte 99 would split.
	    {"id3v24.mp3", {"", "", repeat("é", 49), "Ŝtrauß", "2004", "Album €", "Blues"}},
	    // Only the first of several strings.
	    {"multistring.mp3", {"", "", "One", "First", "", "", ""}},
	    // ID3v2.4 with the bracketed reference of older tags.
	    {"genre17.mp3", {"", "", "Gen", "", "", "", "Rock"}},
	    // No tag after a tagged file: nothing of the earlier tag stays.
	    {"cbr.mp3", {"", "", "", "", "", "", ""}},
	};
	CMP3Player& p = *CMP3Player::getInstance();
	for (const auto& c : cases)
	{
		std::string path = fixtures + "/" + c.file;
		p.get_id3(path.data());
		const PlayerTexts t = p.texts();
		EXPECT_EQ(t.title, c.tags.title) << c.file;
		EXPECT_EQ(t.artist, c.tags.artist) << c.file;
		EXPECT_EQ(t.date, c.tags.date) << c.file;
		EXPECT_EQ(t.album, c.tags.album) << c.file;
		EXPECT_EQ(t.genre, c.tags.genre) << c.file;
	}
}

TEST(PlayerTags, UnreadableFileLeavesEmptyTexts)
{
	CMP3Player& p = *CMP3Player::getInstance();
	p.setText(p.artist, "earlier");
	char missing[] = "/nonexistent/track.mp3";
	CaptureStdout();
	p.get_id3(missing);
	EXPECT_EQ(GetCapturedStdout(), "error open id3 file\n");
	EXPECT_EQ(p.texts().artist, "");
}

class PlainDevice : public ::testing::Test
{
protected:
	TempDir tmp;
	std::string devicePath = tmp / "device.raw";
	int device = open(devicePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

	~PlainDevice() override { close(device); }

	FILE* track(const std::string& name)
	{
		FILE* file = std::fopen((fixtures + "/" + name).c_str(), "r");
		EXPECT_NE(file, nullptr) << name;
		return file;
	}
};

TEST_F(PlainDevice, MpegStopsWhenTheSampleRateIsRefused)
{
	CMP3Player& p = *CMP3Player::getInstance();
	p.sourceName = "mp3play";
	p.running = true;
	FILE* file = track("cbr.mp3");
	CaptureStdout();
	const int status = p.MpegAudioDecoder(file, device);
	EXPECT_EQ(GetCapturedStdout(), "reset failed\nsetfmt failed\nchannel set failed\nspeed set failed\n");
	std::fclose(file);
	EXPECT_EQ(status, 1);
	EXPECT_EQ(readFile(devicePath).size(), 0u);
}

TEST_F(PlainDevice, MpegEmptyFileEndsQuietly)
{
	CMP3Player& p = *CMP3Player::getInstance();
	p.sourceName = "mp3play";
	p.running = true;
	FILE* file = std::fopen(tmp.write("empty.mp3").c_str(), "r");
	CaptureStdout();
	CaptureStderr();
	const int status = p.MpegAudioDecoder(file, device);
	EXPECT_EQ(GetCapturedStderr(), "mp3play: end of input stream\n");
	EXPECT_EQ(GetCapturedStdout(), "");
	std::fclose(file);
	EXPECT_EQ(status, 0);
	EXPECT_EQ(readFile(devicePath).size(), 0u);
}

// Ogg playback goes on past failed requests: the device file receives the
// whole decode, while the GUI thread copies the texts.
TEST_F(PlainDevice, OggPlaysThroughFailedRequests)
{
	Vorbisplay& p = *Vorbisplay::getInstance();
	p.running = true;
	p.stopped = 0;
	p.fileSize = 10807;
	FILE* file = track("stereo.ogg");
	const int fd = fileno(file);
	std::atomic<bool> done{false};
	int result = -1;
	CaptureStdout();
	std::thread decoder([&] {
		result = p.OggAudioDecoder(file, device);
		done = true;
	});
	while (!done)
	{
		const PlayerTexts t = p.texts();
		EXPECT_TRUE(t.title.empty() || t.title == "TITLE=" || t.title == "ARTIST=a") << t.title;
	}
	decoder.join();
	EXPECT_EQ(GetCapturedStdout(),
	          "reset failed\nsetfmt failed\nSNDCTL_DSP_CHANNELS not set\nSNDCTL_DSP_SPEED not set\n");
	EXPECT_EQ(result, 0);
	EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the file stays open";
	EXPECT_EQ(p.stopped, 1);
	EXPECT_FALSE(p.running);

	const PlayerTexts t = p.texts();
	EXPECT_EQ(t.title, "ARTIST=a");
	EXPECT_EQ(t.artist, "TITLE=t");
	EXPECT_EQ(t.album, "ALBUM=");
	EXPECT_EQ(t.date, "DATE=");
	EXPECT_EQ(t.genre, "COMMENT=");
	EXPECT_EQ(t.infoText.substr(t.infoText.find(" / ")), " / 44kHz / Channels 2");

	const std::vector<int16_t> ours = loadCapture(devicePath, machineBigEndian);
	const std::vector<int16_t> ref = referenceDecode(fixtures + "/stereo.ogg");
	EXPECT_EQ(ours.size(), ref.size());
	const Alignment a = align(ours, ref, 0);
	EXPECT_GT(a.snrDb, 60.0);
}

TEST_F(PlainDevice, OggCommentsByPosition)
{
	Vorbisplay& p = *Vorbisplay::getInstance();
	p.stopped = 1; // only the texts are wanted
	const std::string title = "TITLE=" + repeat("ä", 46);
	CaptureStdout();
	EXPECT_EQ(p.OggAudioDecoder(track("seven.ogg"), device), 0);
	GetCapturedStdout();
	const PlayerTexts t = p.texts();
	EXPECT_EQ(t.title, title); // 150 bytes cut to 98, not inside a character
	EXPECT_EQ(t.artist, "ARTIST=2");
	EXPECT_EQ(t.album, "ALBUM=3");
	EXPECT_EQ(t.date, "DATE=4");
	EXPECT_EQ(t.genre, "GENRE=5");
}

// A track as a live stream gives it: read on and on, never sought.
FILE* asLiveStream(const std::string& path)
{
	struct Live
	{
		std::string bytes;
		size_t at = 0;
	};
	cookie_io_functions_t calls{};
	calls.read = [](void* cookie, char* out, size_t n) -> ssize_t {
		auto& live = *static_cast<Live*>(cookie);
		const size_t k = std::min(n, live.bytes.size() - live.at);
		std::memcpy(out, live.bytes.data() + live.at, k);
		live.at += k;
		return static_cast<ssize_t>(k);
	};
	calls.close = [](void* cookie) {
		delete static_cast<Live*>(cookie);
		return 0;
	};
	return fopencookie(new Live{readFile(path)}, "r", calls);
}

// Header packets over the budget, in a file and in a live stream: a comment
// packet is cut and every text still shows, whole where it fits (the player
// shows 99 bytes of a text), and the whole audio plays; a setup packet or
// codebooks over it refuse the track. A stream's texts are its last link's.
TEST_F(PlainDevice, OggHeadersWithinTheBudget)
{
	Vorbisplay& p = *Vorbisplay::getInstance();
	struct Played
	{
		std::string printed;
		std::vector<std::string> texts; // title, artist, album, date, genre
		std::string sound;
	};
	const auto play = [&](const std::string& file, bool live) {
		EXPECT_EQ(ftruncate(device, 0), 0);
		EXPECT_EQ(lseek(device, 0, SEEK_SET), 0);
		p.running = true;
		p.stopped = 0;
		p.setText(p.title, "kept");
		CaptureStdout();
		EXPECT_EQ(p.OggAudioDecoder(live ? asLiveStream(fixtures + "/" + file) : track(file), device), 0);
		Played played{GetCapturedStdout(), {}, readFile(devicePath)};
		const PlayerTexts t = p.texts();
		played.texts = {t.title, t.artist, t.album, t.date, t.genre};
		return played;
	};
	const std::string cut = "COMMENT=" + std::string(91, 'c');
	const struct
	{
		const char* file;
		std::vector<std::string> texts;
		const char* same; // a track of the same audio, or an independent decoder's
		std::vector<std::string> liveTexts;
	} cases[] = {
	    {"hugecomment.ogg", {"TITLE=Huge", cut, "ARTIST=After", "ALBUM=Fits", "COMMENT="}, nullptr, {}},
	    {"tinypages.ogg", {"TITLE=Tiny", cut, "ARTIST=Last", "DATE=", "COMMENT="}, nullptr, {}},
	    {"chainedbig.ogg",
	     {"ARTIST=a", "TITLE=t", "ALBUM=", "DATE=", "COMMENT="},
	     "chained.ogg",
	     {"TITLE=Tiny", cut, "ARTIST=Last", "DATE=", "COMMENT="}},
	    {"chained.ogg",
	     {"ARTIST=a", "TITLE=t", "ALBUM=", "DATE=", "COMMENT="},
	     "chained.ogg",
	     {"TITLE=", "ARTIST=", "ALBUM=", "DATE=", "COMMENT="}},
	};
	for (const auto& c : cases)
		for (const bool live : {false, true})
		{
			SCOPED_TRACE(std::string(c.file) + (live ? " as a live stream" : ""));
			const Played played = play(c.file, live);
			EXPECT_EQ(played.printed.find("<<"), std::string::npos) << played.printed;
			EXPECT_EQ(played.texts, live && !c.liveTexts.empty() ? c.liveTexts : c.texts);
			if (c.same)
			{
				EXPECT_TRUE(played.sound == play(c.same, false).sound);
				continue;
			}
			const std::vector<int16_t> ours = loadCapture(devicePath, machineBigEndian);
			const std::vector<int16_t> ref = referenceDecode(fixtures + "/" + c.file);
			EXPECT_EQ(ours.size(), ref.size());
			EXPECT_GT(align(ours, ref, 0).snrDb, 60.0);
		}
	const struct
	{
		const char* file;
		const char* why;
	} refusals[] = {
	    {"bigsetup.ogg", "Vorbis setup header over 256 KiB"},
	    {"bigbooks.ogg", "Vorbis codebooks over 131,072 entries"},
	};
	for (const auto& r : refusals)
		for (const bool live : {false, true})
		{
			SCOPED_TRACE(std::string(r.file) + (live ? " as a live stream" : ""));
			const Played refused = play(r.file, live);
			EXPECT_EQ(refused.printed, "<< " + std::string(r.why) + " >>\n<< not Ogg bitstream >>\n");
			EXPECT_EQ(refused.texts[0], "kept");
			EXPECT_EQ(refused.sound, "");
		}
}

// The length from the audio, not from the file's size: headers and comments
// take no time, and a stream of headers only (a cut download) has none.
TEST_F(PlainDevice, OggLengthFromTheAudio)
{
	const struct
	{
		const char* file;
		const char* total;
		const char* values;
	} cases[] = {
	    {"stereo.ogg", "0:02", "kbs / 44kHz / Channels 2"},
	    {"long.ogg", "0:10", "kbs / 44kHz / Channels 2"},
	    {"bigcomment.ogg", "0:02", "kbs / 22kHz / Channels 1"},
	    {"chained.ogg", "0:04", "kbs / 44kHz / Channels 2"},
	    {"noaudio.ogg", "0:00", "112kbs / 44kHz / Channels 2"},
	};
	Vorbisplay& p = *Vorbisplay::getInstance();
	for (const auto& c : cases)
	{
		p.stopped = 1; // only the texts are wanted
		CaptureStdout();
		EXPECT_EQ(p.OggAudioDecoder(track(c.file), device), 0);
		GetCapturedStdout();
		const PlayerTexts t = p.texts();
		EXPECT_EQ(t.totalText, c.total) << c.file;
		EXPECT_NE(t.infoText.find(c.values), std::string::npos) << c.file << ": " << t.infoText;
	}
}

// Each link of a chained file is played with its own channels and rate: the
// device is set up again before the second link's samples.
TEST_F(PlainDevice, OggFollowsEachLinkOfAChain)
{
	Vorbisplay& p = *Vorbisplay::getInstance();
	p.running = true;
	p.stopped = 0;
	CaptureStdout();
	EXPECT_EQ(p.OggAudioDecoder(track("chained.ogg"), device), 0);
	const std::string requests = "reset failed\nsetfmt failed\nSNDCTL_DSP_CHANNELS not set\nSNDCTL_DSP_SPEED not set\n";
	EXPECT_EQ(GetCapturedStdout(), requests + requests);
	EXPECT_NE(p.texts().infoText.find(" / 22kHz / Channels 1"), std::string::npos) << p.texts().infoText;

	// 44.1 kHz stereo, then 22.05 kHz mono, each as its own file decodes.
	const std::vector<int16_t> ours = loadCapture(devicePath, machineBigEndian);
	const std::vector<int16_t> first = referenceDecode(fixtures + "/stereo.ogg");
	const std::vector<int16_t> second = referenceDecode(fixtures + "/lowmono.ogg", 1);
	ASSERT_EQ(ours.size(), first.size() + second.size() / 2);
	EXPECT_GT(align(std::vector<int16_t>(ours.begin(), ours.begin() + static_cast<long>(first.size())), first, 0).snrDb,
	          60.0);
	std::vector<int16_t> doubled;
	for (auto s = ours.begin() + static_cast<long>(first.size()); s != ours.end(); ++s)
		doubled.insert(doubled.end(), {*s, *s});
	EXPECT_GT(align(doubled, second, 0).snrDb, 60.0);
}

// A page lost in the middle of the audio is a hole that is passed over: the
// track plays on after it to its end.
TEST_F(PlainDevice, OggPlaysOnPastALostPage)
{
	std::string bytes = readFile(fixtures + "/long.ogg");
	std::vector<size_t> pages;
	for (size_t at = bytes.find("OggS"); at != std::string::npos; at = bytes.find("OggS", at + 4))
		pages.push_back(at);
	ASSERT_GE(pages.size(), 8u);
	bytes.erase(pages[4], pages[5] - pages[4]);
	Vorbisplay& p = *Vorbisplay::getInstance();
	p.running = true;
	p.stopped = 0;
	CaptureStdout();
	EXPECT_EQ(p.OggAudioDecoder(std::fopen(tmp.write("holed.ogg", bytes).c_str(), "r"), device), 0);
	GetCapturedStdout();
	const size_t whole = referenceDecode(fixtures + "/long.ogg").size();
	const size_t played = loadCapture(devicePath, machineBigEndian).size();
	EXPECT_LT(played, whole);
	EXPECT_GT(played, whole * 3 / 4);
}

TEST_F(PlainDevice, NotOggKeepsTextsAndClosesTheFile)
{
	Vorbisplay& p = *Vorbisplay::getInstance();
	p.running = true;
	p.stopped = 0;
	p.setText(p.title, "kept");
	p.setText(p.totalText, "1:23");
	FILE* file = std::fopen(tmp.write("text.ogg", "no vorbis here\n").c_str(), "r");
	const int fd = fileno(file);
	CaptureStdout();
	EXPECT_EQ(p.OggAudioDecoder(file, device), 0);
	EXPECT_EQ(GetCapturedStdout(), "<< not Ogg bitstream >>\n");
	EXPECT_EQ(fcntl(fd, F_GETFD), -1);
	EXPECT_FALSE(p.running);
	EXPECT_EQ(p.texts().title, "kept");
	EXPECT_EQ(p.texts().totalText, "1:23");
	EXPECT_EQ(readFile(devicePath).size(), 0u);
}

// A track stopped while its headers are read: from the stop on, the source's
// reads find nothing, wherever they read, though its length stays the file's.
// Tremor looks for the last page back from the end, down to the start if need
// be, for as long as reads end without an error; the decoder must end, whatever
// read the stop came at.
TEST_F(PlainDevice, OggStoppedWhileTheHeadersAreRead)
{
	struct Stopped
	{
		std::string bytes;
		int reads; // answered before the stop
		off64_t at = 0;
	};
	cookie_io_functions_t calls{};
	calls.read = [](void* cookie, char* out, size_t n) -> ssize_t {
		auto& s = *static_cast<Stopped*>(cookie);
		if (s.reads == 0 || s.at < 0 || static_cast<size_t>(s.at) >= s.bytes.size())
			return 0;
		--s.reads;
		const size_t k = std::min(n, s.bytes.size() - static_cast<size_t>(s.at));
		std::memcpy(out, s.bytes.data() + s.at, k);
		s.at += static_cast<off64_t>(k);
		return static_cast<ssize_t>(k);
	};
	calls.seek = [](void* cookie, off64_t* offset, int whence) {
		auto& s = *static_cast<Stopped*>(cookie);
		const off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s.at : static_cast<off64_t>(s.bytes.size());
		s.at = *offset = base + *offset;
		return 0;
	};
	calls.close = [](void* cookie) {
		delete static_cast<Stopped*>(cookie);
		return 0;
	};
	Vorbisplay& p = *Vorbisplay::getInstance();
	const std::string bytes = readFile(fixtures + "/chained.ogg");
	// Past the last count, the whole file is read before the stop.
	for (int reads = 0; reads < 150; ++reads)
	{
		SCOPED_TRACE(reads);
		p.running = true;
		p.stopped = 1;
		FILE* file = fopencookie(new Stopped{bytes, reads}, "r", calls);
		ASSERT_NE(file, nullptr);
		CaptureStdout();
		EXPECT_EQ(p.OggAudioDecoder(file, device), 0);
		GetCapturedStdout();
	}
}

TEST(PlayerLifecycle, StopWithoutThreadReturnsAtOnce)
{
	for (int i = 0; i < 2; ++i)
	{
		CMP3Player::getInstance()->stop();
		Vorbisplay::getInstance()->stop();
	}
	EXPECT_EQ(CMP3Player::getInstance()->playing, 0);
	EXPECT_EQ(Vorbisplay::getInstance()->playing, 0);
	EXPECT_FALSE(CMP3Player::getInstance()->running);
	EXPECT_EQ(Vorbisplay::getInstance()->stopped, 1);
}

// This machine has no "/dev/sound/dsp": the thread ends at once, reads no
// tag and leaves the cat beside the track alone (the host ends it).
TEST(PlayerLifecycle, WithoutDeviceTheThreadEndsQuietly)
{
	struct stat st;
	if (stat("/dev/sound/dsp", &st) == 0)
		GTEST_SKIP() << "this machine has a sound device";
	pid_t cat = -1;
	char arg0[] = "cat";
	char* argv[] = {arg0, nullptr};
	int in[2];
	ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_adddup2(&actions, in[0], 0);
	ASSERT_EQ(posix_spawn(&cat, "/bin/cat", &actions, nullptr, argv, environ), 0);
	posix_spawn_file_actions_destroy(&actions);
	close(in[0]);

	CMP3Player& mp3 = *CMP3Player::getInstance();
	mp3.setText(mp3.title, "untouched");
	Vorbisplay& ogg = *Vorbisplay::getInstance();
	std::string path = fixtures + "/cbr.mp3";
	CaptureStderr();
	mp3.handTrackChild(cat);
	EXPECT_EQ(mp3.play(path.c_str()), 1);
	path.assign("changed by the caller"); // the player keeps its own copy
	mp3.stop();
	ogg.handTrackChild(cat);
	EXPECT_EQ(ogg.play((fixtures + "/stereo.ogg").c_str()), 1);
	ogg.stop();
	EXPECT_EQ(GetCapturedStderr(), "Error opening /dev/sound/dsp\nError opening /dev/sound/dsp\n");
	EXPECT_EQ(mp3.playing, 0);
	EXPECT_EQ(ogg.playing, 0);
	EXPECT_EQ(mp3.texts().title, "untouched");
	EXPECT_EQ(mp3.texts().totalText, "0:00");
	EXPECT_EQ(mp3.texts().infoText, "");

	EXPECT_EQ(waitpid(cat, nullptr, WNOHANG), 0) << "the cat was ended";
	close(in[1]); // cat ends at the end of its input
	int status = 0;
	waitpid(cat, &status, 0);
	EXPECT_TRUE(WIFEXITED(status)) << "the cat was ended";
}
} // namespace
