// The box host's sound device (boxhost/sound/pcm), opened in this process through
// ALSA as alsa-oss opens it for the plug-in: every format, channel count and
// rate the players ask for is taken, in periods of whole frames, and what it
// hears reaches the host's log and the clock on the help line.
#include <gtest/gtest.h>

#include <algorithm>

#include <alsa/asoundlib.h>
#include <dirent.h>
#include <unistd.h>

#include <vector>

#include "runner/hostlog.h"
#include "sound/soundstatus.h"
#include "support/boxhost_run.h"
#include "support/tempdir.h"

namespace
{
struct Format
{
	snd_pcm_format_t format;
	unsigned channels;
	unsigned rate;
};

// The device as the host's generated configuration names it, in a private
// configuration (the machine's is not read).
class SoundDevice : public ::testing::Test
{
protected:
	TempDir tmp;
	std::string capture = tmp / "cap.raw";
	std::string log = tmp / "log";
	snd_config_t* config = nullptr;
	snd_pcm_t* pcm = nullptr;

	void SetUp() override
	{
		std::string error;
		ASSERT_TRUE(boxhost::openLog(log, error)) << error;
	}

	void TearDown() override
	{
		if (pcm)
			snd_pcm_close(pcm);
		if (config)
			snd_config_delete(config);
	}

	void open(bool realtime)
	{
		const std::string text = "pcm_type.boxhost { lib \"" BOXHOST_PCM_MODULE "\" }\n"
		                         "pcm.!default { type boxhost realtime " +
		                         std::string(realtime ? "true" : "false") + " file \"" + capture + "\" }\n";
		snd_input_t* in = nullptr;
		ASSERT_EQ(snd_input_buffer_open(&in, text.data(), static_cast<ssize_t>(text.size())), 0);
		ASSERT_EQ(snd_config_top(&config), 0);
		ASSERT_EQ(snd_config_load(config, in), 0);
		snd_input_close(in);
		ASSERT_EQ(snd_pcm_open_lconf(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0, config), 0);
	}

	// 0 or ALSA's error for the format; the period in frames.
	int set(const Format& f, snd_pcm_uframes_t* period = nullptr)
	{
		snd_pcm_hw_params_t* hw = nullptr;
		snd_pcm_hw_params_alloca(&hw);
		int err = snd_pcm_hw_params_any(pcm, hw);
		if (err >= 0)
			err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
		if (err >= 0)
			err = snd_pcm_hw_params_set_format(pcm, hw, f.format);
		if (err >= 0)
			err = snd_pcm_hw_params_set_channels(pcm, hw, f.channels);
		if (err >= 0)
			err = snd_pcm_hw_params_set_rate(pcm, hw, f.rate, 0);
		if (err >= 0)
			err = snd_pcm_hw_params(pcm, hw);
		snd_pcm_uframes_t buffer = 0;
		if (err >= 0 && period)
		{
			snd_pcm_hw_params_get_period_size(hw, period, nullptr);
			snd_pcm_hw_params_get_buffer_size(hw, &buffer);
			// Four periods, and what is left of 16 KiB in whole frames.
			EXPECT_GE(buffer, 4 * *period);
			EXPECT_LT(buffer, 4 * *period + 4);
			EXPECT_LE(buffer * (snd_pcm_format_physical_width(f.format) / 8 * f.channels), 16384u);
		}
		return err;
	}

	// `frames` frames of a pattern that differs in every byte of a frame.
	std::string sound(const Format& f, size_t frames, int seed)
	{
		const size_t frameBytes = snd_pcm_format_physical_width(f.format) / 8 * f.channels;
		std::string bytes(frames * frameBytes, '\0');
		for (size_t i = 0; i < bytes.size(); ++i)
			bytes[i] = static_cast<char>(i * 7 + i / frameBytes * 13 + seed);
		EXPECT_EQ(snd_pcm_writei(pcm, bytes.data(), frames), static_cast<snd_pcm_sframes_t>(frames));
		return bytes;
	}

	// The module numbers the captures of the whole process: a test run after
	// another one finds its capture under the next number.
	std::string captured()
	{
		std::vector<std::string> names;
		DIR* dir = opendir(tmp.path().c_str());
		while (const dirent* entry = dir ? readdir(dir) : nullptr)
			if (std::string(entry->d_name).rfind("cap.raw", 0) == 0)
				names.push_back(entry->d_name);
		if (dir)
			closedir(dir);
		EXPECT_EQ(names.size(), 1u);
		return names.empty() ? std::string() : readFile(tmp / names[0]);
	}

	std::vector<std::string> soundLines()
	{
		std::vector<std::string> lines;
		for (const std::string& line : [&] {
			     std::vector<std::string> all;
			     std::string text = readFile(log);
			     size_t start = 0, end;
			     while ((end = text.find('\n', start)) != std::string::npos)
			     {
				     all.push_back(text.substr(start, end - start));
				     start = end + 1;
			     }
			     return all;
		     }())
			if (line.rfind("sound-", 0) == 0)
				lines.push_back(line);
		return lines;
	}
};
} // namespace

// A card's periods hold whole frames: the most that fit in 4 KiB, four of them
// to a buffer of at most 16 KiB, for every format and channel count the players use; every
// rate from 1 kHz to 384 kHz is taken.
TEST_F(SoundDevice, TakesEveryChannelCountInPeriodsOfWholeFrames)
{
	open(false);
	for (snd_pcm_format_t format : {SND_PCM_FORMAT_U8, SND_PCM_FORMAT_S8, SND_PCM_FORMAT_S16_LE, SND_PCM_FORMAT_S16_BE})
		for (unsigned channels = 1; channels <= 8; ++channels)
		{
			SCOPED_TRACE(std::string(snd_pcm_format_name(format)) + " " + std::to_string(channels) + " channels");
			const unsigned frameBytes = snd_pcm_format_physical_width(format) / 8 * channels;
			snd_pcm_uframes_t period = 0;
			ASSERT_EQ(set({format, channels, 44100}, &period), 0);
			EXPECT_EQ(period, 4096 / frameBytes);
			snd_pcm_hw_free(pcm);
		}
	for (unsigned rate : {1000u, 8000u, 11025u, 22050u, 48000u, 96000u, 200000u, 384000u})
	{
		EXPECT_EQ(set({SND_PCM_FORMAT_S16_LE, 6, rate}), 0) << rate;
		snd_pcm_hw_free(pcm);
	}
	EXPECT_LT(set({SND_PCM_FORMAT_S16_LE, 2, 999}), 0);
	EXPECT_LT(set({SND_PCM_FORMAT_S16_LE, 9, 44100}), 0);
}

// Six channels of big-endian samples, then a change to stereo in the same
// opening: the log names the format each time, the capture holds every byte,
// and the clock counts the time heard at each rate.
TEST_F(SoundDevice, LogsTheFormatAndClocksWhatItHears)
{
	open(false);
	const Format six{SND_PCM_FORMAT_S16_BE, 6, 48000};
	ASSERT_EQ(set(six), 0);
	boxhost::SoundStatus status;
	EXPECT_FALSE(boxhost::soundPlaying(status)) << "nothing heard yet";
	std::string written = sound(six, 48000, 1);
	ASSERT_TRUE(boxhost::soundPlaying(status));
	EXPECT_EQ(status.rate, 48000u);
	EXPECT_EQ(status.channels, 6u);
	EXPECT_EQ(status.elapsedMs, 1000u);
	EXPECT_EQ(boxhost::soundText(status), "\u25b6 0:01  48 kHz 6 channels");

	snd_pcm_drain(pcm);
	const Format stereo{SND_PCM_FORMAT_S16_LE, 2, 22050};
	ASSERT_EQ(set(stereo), 0);
	ASSERT_EQ(snd_pcm_prepare(pcm), 0);
	written += sound(stereo, 33075, 2);
	ASSERT_TRUE(boxhost::soundPlaying(status));
	EXPECT_EQ(status.elapsedMs, 2500u);
	EXPECT_EQ(boxhost::soundText(status), "\u25b6 0:02  22.05 kHz stereo");

	snd_pcm_close(pcm);
	pcm = nullptr;
	EXPECT_FALSE(boxhost::soundPlaying(status)) << "closed";
	EXPECT_TRUE(captured() == written);
	const std::vector<std::string> expected = {"sound-open 48000 6 S16_BE", "sound-format 22050 2 S16_LE",
	                                           "sound-close " + std::to_string(written.size())};
	EXPECT_EQ(soundLines(), expected);
}

// At a card's pace, frames of 10 bytes wrap round the ring in whole frames:
// the capture holds what was written, and the clock what was heard.
TEST_F(SoundDevice, PacedDeviceKeepsOddFramesWhole)
{
	open(true);
	const Format five{SND_PCM_FORMAT_S16_LE, 5, 44100};
	snd_pcm_uframes_t period = 0;
	ASSERT_EQ(set(five, &period), 0);
	EXPECT_EQ(period, 409u);
	const std::string written = sound(five, 11025, 3);
	ASSERT_EQ(snd_pcm_drain(pcm), 0);
	boxhost::SoundStatus status;
	ASSERT_TRUE(boxhost::soundPlaying(status));
	EXPECT_EQ(status.elapsedMs, 250u);
	EXPECT_EQ(status.channels, 5u);
	snd_pcm_close(pcm);
	pcm = nullptr;
	EXPECT_TRUE(captured() == written);
}

// At a card's pace, a device that runs dry while open and then gets sound
// again tells the gap, once; sound played out by a drain or by the close is
// no gap, and neither is a steady stream.
TEST_F(SoundDevice, PacedDeviceTellsTheGapsAListenerHears)
{
	open(true);
	const Format mono{SND_PCM_FORMAT_S16_LE, 1, 8000};
	snd_pcm_uframes_t period = 0;
	ASSERT_EQ(set(mono, &period), 0);
	// More than the buffer holds, in one stream, then heard to its last frame
	// with the device still open: the device runs dry.
	sound(mono, 6 * period, 1);
	snd_pcm_sframes_t delay = 1;
	while (snd_pcm_delay(pcm, &delay) == 0 && delay > 0)
		usleep(2000);
	// Dry for 20 ms (160 frames) at the least: a gap a listener hears. A
	// slower machine only makes it longer.
	usleep(20000);
	const auto underruns = [](const std::vector<std::string>& lines) {
		return std::count_if(lines.begin(), lines.end(),
		                     [](const std::string& line) { return line.rfind("sound-underrun ", 0) == 0; });
	};
	// The gap is told once sound comes again. A writer held up by a loaded
	// machine (or by emulation) may make gaps of its own, told as a card
	// would tell them: at least the one made here.
	sound(mono, period, 2);
	const auto gaps = underruns(soundLines());
	EXPECT_GE(gaps, 1);
	EXPECT_GE(longestGapMs(soundLines()), 20);
	// Sound played out by a drain is no gap, and neither is what the close
	// plays out.
	ASSERT_EQ(snd_pcm_drain(pcm), 0);
	ASSERT_EQ(snd_pcm_prepare(pcm), 0);
	EXPECT_EQ(underruns(soundLines()), gaps);
	sound(mono, period, 3);
	const auto beforeClose = underruns(soundLines());
	snd_pcm_close(pcm);
	pcm = nullptr;
	const std::vector<std::string> lines = soundLines();
	ASSERT_GE(lines.size(), 2u);
	EXPECT_EQ(lines.front(), "sound-open 8000 1 S16_LE");
	EXPECT_EQ(lines.back(), "sound-close " + std::to_string(16 * period));
	EXPECT_EQ(underruns(lines), beforeClose);
}

TEST(SoundText, SaysRateAndChannelsAsPeopleDo)
{
	EXPECT_EQ(boxhost::soundText({44100, 2, 12999}), "\u25b6 0:12  44.1 kHz stereo");
	EXPECT_EQ(boxhost::soundText({8000, 1, 0}), "\u25b6 0:00  8 kHz mono");
	EXPECT_EQ(boxhost::soundText({11025, 8, 600000}), "\u25b6 10:00  11.025 kHz 8 channels");
	EXPECT_EQ(boxhost::soundText({48000, 2, 3723000}), "\u25b6 1:02:03  48 kHz stereo");
	EXPECT_EQ(boxhost::soundText({22050, 1, 61000}, false), "> 1:01  22.05 kHz mono");
}
