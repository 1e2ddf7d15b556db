// The MPEG player's length (TIME) for files whose length is hard to tell
// (make_lengths.sh): tags after the audio, headers that lie, VBR without a
// header, ten minutes of it, parts of three sample rates joined. Compared with
// ffprobe's durations of the clean audio's frames, and read while the track
// plays at the test's pace, so the count is seen to be final long before the
// track's end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "mp3play/mpegframes.h"
#include "players/player_process.h"
#include "support/tempdir.h"

namespace
{
const std::string lengths = VOVE_LENGTH_FIXTURES;

// The length of `file` by ffprobe, as make_lengths.sh measured it on its clean audio.
double ffprobeSeconds(const std::string& file)
{
	return std::stod(readFile(file + ".seconds"));
}

class MpegLength : public ::testing::Test
{
protected:
	TempDir tmp;
	std::string fifo = tmp / "device.fifo";
	int reader = -1;
	size_t heard = 0;

	MpegLength()
	{
		mkfifo(fifo.c_str(), 0600);
		// Held open for writing too: no end of file between two openings.
		reader = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
		writeAsoundrc(tmp.path(), fifo, true);
	}
	~MpegLength() override { close(reader); }

	// Takes one block of what the device holds, waiting for it if the device
	// is empty: what the test has heard is at most a block more than the
	// player had to decode to get where it is.
	void hearMore()
	{
		char buffer[4096];
		pollfd p = {reader, POLLIN, 0};
		ASSERT_EQ(poll(&p, 1, 300000), 1) << "no sound after " << heard << " bytes";
		const ssize_t got = read(reader, buffer, sizeof buffer);
		if (got > 0)
			heard += static_cast<size_t>(got);
	}
};

TEST_F(MpegLength, CountedFromTheFramesBeforeTheEnd)
{
	for (const char* file : {"vbr-noheader.mp3", "vbr-long.mp3", "xing-doubled.mp3", "xing-quartered.mp3",
	                         "vbri-doubled.mp3", "joined-rates.mp3", "tags-v24footer.mp3", "tags-ape-lyrics-v1.mp3",
	                         "tags-lyrics-v24-ape.mp3", "tags-v24-v1-ape.mp3"})
	{
		SCOPED_TRACE(file);
		const double truth = ffprobeSeconds(lengths + "/" + file);
		ASSERT_GT(truth, 5.0);

		heard = 0;
		PlayerProcess proc(tmp.path());
		proc.command("cat");
		EXPECT_EQ(proc.command("play mp3 " + lengths + "/" + file), "play 1");
		std::string length;
		for (;;)
		{
			length = proc.command("length mp3");
			if (length.find(" final=1") != std::string::npos || proc.command("state mp3").rfind("playing=0", 0) == 0)
				break;
			hearMore();
			if (HasFatalFailure())
				return;
		}
		// A track that ended first made its count final before its end.
		if (length.find(" final=1") == std::string::npos)
			length = proc.command("length mp3");
		std::string rest; // what the device takes while the player stops
		EXPECT_EQ(proc.command("stop mp3", reader, &rest), "stopped playing=0 running=0");
		EXPECT_EQ(proc.finish(), 0) << proc.err;

		unsigned minutes = 0, seconds = 60;
		ASSERT_EQ(std::sscanf(length.c_str(), "length %u:%u final=1", &minutes, &seconds), 2) << length;
		EXPECT_LE(std::fabs(minutes * 60.0 + seconds - truth), 1.0) << length << ", ffprobe: " << truth << " s";
	}
}

// Tags after the audio are measured by what each says of its size, in any order.
TEST(TrailingTags, MeasuredByTheirOwnSizes)
{
	for (const char* name : {"tags-v24footer.mp3", "tags-ape-lyrics-v1.mp3", "tags-lyrics-v24-ape.mp3",
	                         "tags-v24-v1-ape.mp3"})
	{
		SCOPED_TRACE(name);
		const std::string path = lengths + "/" + name;
		const long audio = std::stol(readFile(path + ".audio"));
		FILE* file = std::fopen(path.c_str(), "r");
		ASSERT_NE(file, nullptr);
		std::fseek(file, 0, SEEK_END);
		const long size = std::ftell(file);
		std::rewind(file);
		EXPECT_EQ(trailingTagBytes(file, size), size - audio);
		std::fclose(file);
	}
}
} // namespace
