// Every channel count and rate of Vorbis reaches the box host's sound device
// as it is: the log names it, and the capture holds exactly what oggdec
// decodes, also when a chained file changes its channels between links.
#include <gtest/gtest.h>

#include "support/audio.h"
#include "support/boxhost_run.h"
#include "support/tempdir.h"

namespace
{
struct Stream
{
	int channels;
	int rate;
};

// The Ogg player writes the machine's order.
const std::string nativeFormat = machineBigEndian ? "S16_BE" : "S16_LE";

class E2eChannels : public ::testing::Test
{
protected:
	TempDir tmp;
	std::string music = tmp.mkdir("music");
	std::string capture = tmp / "cap.raw";

	// Plays the folder from its first file through `tracks` tracks.
	HostRun play(int tracks, bool realtime)
	{
		std::string script = "key down\nkey ok\n";
		for (int i = 0; i < tracks; ++i)
			script += "wait sound-open\nwait sound-close\n";
		script += "key cancel\n";
		HostOptions options;
		options.script = script;
		options.config = tmp.write("settings", "random=0\nbackground=0\npath=" + music + "\n");
		options.args = {"--audio-out", capture};
		if (realtime)
			options.args.push_back("--realtime");
		HostRun run = runBoxhost(options);
		EXPECT_EQ(run.status, 0) << run.err;
		return run;
	}

	// Each file of `streams` played as one opening, in list order.
	void expectEachAtItsOwnFormat(const std::vector<Stream>& streams, bool realtime)
	{
		std::vector<std::vector<int16_t>> references;
		for (size_t i = 0; i < streams.size(); ++i)
		{
			const std::string file = music + "/" + std::to_string(i + 1) + ".ogg";
			makeVorbis(file, 1, streams[i].rate, streams[i].channels);
			references.push_back(vorbisReference(file));
		}
		const HostRun run = play(static_cast<int>(streams.size()), realtime);
		const std::vector<std::string> lines = soundLines(run.log);
		const std::vector<std::string> files = captureFiles(capture);
		ASSERT_GE(lines.size(), 2 * streams.size());
		ASSERT_GE(files.size(), streams.size());
		for (size_t i = 0; i < streams.size(); ++i)
		{
			const Stream& s = streams[i];
			SCOPED_TRACE(std::to_string(s.channels) + " channels at " + std::to_string(s.rate) + " Hz");
			const size_t bytes = 2 * references[i].size();
			EXPECT_EQ(lines[2 * i], "sound-open " + std::to_string(s.rate) + " " + std::to_string(s.channels) + " " +
			                            nativeFormat);
			EXPECT_EQ(lines[2 * i + 1], "sound-close " + std::to_string(bytes));
			const std::vector<int16_t> ours = loadCapture(files[i], machineBigEndian);
			EXPECT_EQ(ours.size(), references[i].size());
			EXPECT_GT(snrDb(ours, references[i]), 40.0);
		}
	}
};
} // namespace

TEST_F(E2eChannels, EveryChannelCountAtItsOwnRate)
{
	expectEachAtItsOwnFormat({{1, 8000},
	                          {2, 1000},
	                          {3, 22050},
	                          {4, 32000},
	                          {5, 44100},
	                          {6, 48000},
	                          {7, 96000},
	                          {8, 192000}},
	                         false);
}

// At a sound card's pace, frames of 10 and 12 bytes fill the device's periods.
TEST_F(E2eChannels, FiveAndSixChannelsAtACardsPace)
{
	expectEachAtItsOwnFormat({{5, 44100}, {6, 48000}}, true);
}

// A chained file whose middle link is 5.1 at another rate: the device follows
// each link, and no byte of any link is lost. (Links of 3 s: Tremor skips a
// first link shorter than its reading chunk, about 8 KB.)
TEST_F(E2eChannels, ChainedFileWithASixChannelLink)
{
	const Stream links[] = {{2, 44100}, {6, 48000}, {2, 22050}};
	std::string chain;
	std::vector<std::vector<int16_t>> references;
	for (size_t i = 0; i < 3; ++i)
	{
		const std::string link = tmp / ("link" + std::to_string(i) + ".ogg");
		makeVorbis(link, 3, links[i].rate, links[i].channels, static_cast<int>(i) + 1);
		references.push_back(vorbisReference(link));
		chain += readFile(link);
	}
	tmp.write("music/chain.ogg", chain);
	const HostRun run = play(1, false);
	size_t total = 0;
	for (const auto& r : references)
		total += 2 * r.size();
	const std::vector<std::string> expected = {"sound-open 44100 2 " + nativeFormat,
	                                           "sound-format 48000 6 " + nativeFormat,
	                                           "sound-format 22050 2 " + nativeFormat,
	                                           "sound-close " + std::to_string(total)};
	std::vector<std::string> lines = soundLines(run.log);
	ASSERT_GE(lines.size(), expected.size()) << ::testing::PrintToString(run.log) << run.out << run.err;
	lines.resize(expected.size());
	EXPECT_EQ(lines, expected);

	const std::vector<int16_t> ours = loadCapture(capture, machineBigEndian);
	ASSERT_EQ(ours.size(), total / 2);
	size_t at = 0;
	for (size_t i = 0; i < 3; ++i)
	{
		const std::vector<int16_t> part(ours.begin() + static_cast<long>(at),
		                                ours.begin() + static_cast<long>(at + references[i].size()));
		EXPECT_GT(snrDb(part, references[i]), 40.0) << "link " << i;
		at += references[i].size();
	}
}
