#include "mp3play/framecount.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <utility>

#include <unistd.h>

#include <cstring>

namespace
{
// Bit rates in kbit/s by table (MPEG-1 Layers I, II, III; MPEG-2 and 2.5
// Layer I; their Layers II and III) and index; index 0 is free format.
constexpr unsigned short bitrates[5][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
// MPEG-1, MPEG-2, MPEG-2.5.
constexpr unsigned samplerates[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};

// Bytes between frames are searched this much at a time; a block costs
// more of a step's budget than a header, as its search costs more.
constexpr long searchBlock = 4096;
constexpr int searchBlockCost = 8;
constexpr long id3HeaderSize = 10;

bool sameStream(const unsigned char* a, const unsigned char* b)
{
	// Version, layer and sample rate.
	return (a[1] & 0x1E) == (b[1] & 0x1E) && (a[2] & 0x0C) == (b[2] & 0x0C);
}

// The size of an ID3v2 tag that starts at `h` (its header's ten bytes), 0 for none.
long id3v2Size(const unsigned char* h)
{
	if (std::memcmp(h, "ID3", 3) != 0 || h[3] == 0xFF || h[4] == 0xFF || ((h[6] | h[7] | h[8] | h[9]) & 0x80))
		return 0;
	const long size = long{h[6]} << 21 | long{h[7]} << 14 | long{h[8]} << 7 | h[9];
	return id3HeaderSize + size + ((h[5] & 0x10) ? id3HeaderSize : 0);
}
} // namespace

bool readFrameHeader(const unsigned char* h, unsigned long freerate, FrameHeader& header)
{
	if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
		return false;
	const int version = (h[1] >> 3) & 3; // 0: MPEG-2.5, 1: reserved, 2: MPEG-2, 3: MPEG-1
	const int layer = 4 - ((h[1] >> 1) & 3); // 4: reserved
	const int bitrateIndex = h[2] >> 4;
	const int rateIndex = (h[2] >> 2) & 3;
	if (version == 1 || layer == 4 || bitrateIndex == 15 || rateIndex == 3 || (h[3] & 3) == 2)
		return false;
	const bool mpeg1 = version == 3;
	header.rateIndex = rateIndex + (mpeg1 ? 0 : version == 2 ? 3 : 6);
	header.samplerate = samplerates[header.rateIndex];
	const unsigned long bitrate =
	    bitrateIndex == 0 ? freerate : 1000ul * bitrates[mpeg1 ? layer - 1 : (layer == 1 ? 3 : 4)][bitrateIndex];
	if (bitrate == 0)
		return false;
	const long padding = (h[2] >> 1) & 1;
	if (layer == 1)
	{
		header.length = static_cast<long>(12 * bitrate / header.samplerate + padding) * 4;
		header.samples = 384;
	}
	else
	{
		// Layer III of MPEG-2 and 2.5 has half the samples and slots.
		const unsigned long slots = layer == 3 && !mpeg1 ? 72 : 144;
		header.length = static_cast<long>(slots * bitrate / header.samplerate) + padding;
		header.samples = layer == 3 && !mpeg1 ? 576 : 1152;
	}
	return true;
}

bool frameLengthRange(const unsigned char* h, long& shortest, long& longest)
{
	// At the lowest bit rate without padding, and the highest with it.
	const unsigned char rate = h[2] & 0x0C;
	const unsigned char lowest[4] = {h[0], h[1], static_cast<unsigned char>(0x10 | rate), h[3]};
	const unsigned char highest[4] = {h[0], h[1], static_cast<unsigned char>(0xE2 | rate), h[3]};
	FrameHeader low, high;
	if (!readFrameHeader(lowest, 0, low) || !readFrameHeader(highest, 0, high))
		return false;
	shortest = low.length;
	longest = high.length;
	return true;
}

FrameCount::FrameCount(Reader read, long from, long end, unsigned long freerate)
    : read(std::move(read)), from(from), end(end), at(from), freerate(freerate)
{
}

bool FrameCount::readAt(long offset, unsigned char* bytes, long count) const
{
	if (offset < 0 || offset + count > end)
		return false;
	const ssize_t got = read(bytes, static_cast<size_t>(count), offset);
	if (got < 0 && errno == EAGAIN && !hungry)
	{
		hungry = true;
		hungryUntil = offset + count;
	}
	return got == static_cast<ssize_t>(count);
}

FrameCount::State FrameCount::state() const
{
	State s{at, finished, searching, badHeaderAt, {}};
	std::copy(std::begin(samples), std::end(samples), s.samples);
	return s;
}

void FrameCount::restore(const State& s)
{
	at = s.at;
	finished = s.finished;
	searching = s.searching;
	badHeaderAt = s.badHeaderAt;
	std::copy(std::begin(s.samples), std::end(s.samples), samples);
}

bool FrameCount::step(int budget)
{
	const State before = state();
	hungry = false;
	// A step spans far less than a reader's ring (TrackSource::ringBytes), so
	// that a step taken again after it starved finds its first bytes still
	// there.
	constexpr long stepSpan = 64 << 10;
	while (!finished && !hungry && budget > 0 && at - before.at < stepSpan)
	{
		if (searching)
		{
			if (!resync(budget))
				continue;
			searching = false;
		}
		unsigned char h[4];
		FrameHeader header;
		--budget;
		if (!readAt(at, h, 4))
		{
			finished = true;
			break;
		}
		// A frame cut short by the end is not played.
		if (!readFrameHeader(h, freerate, header))
		{
			searching = true;
			badHeaderAt = at;
		}
		else if (at + header.length > end)
			finished = true;
		else
		{
			samples[header.rateIndex] += header.samples;
			at += header.length;
		}
	}
	if (hungry)
		restore(before);
	return finished;
}

bool FrameCount::resync(int& budget)
{
	unsigned char block[searchBlock];
	while (budget > 0)
	{
		budget -= searchBlockCost;
		const long length = end - at < searchBlock ? end - at : searchBlock;
		if (length < 4 || !readAt(at, block, length))
		{
			finished = true;
			return false;
		}
		const long tag = length >= id3HeaderSize ? id3v2Size(block) : 0;
		if (tag > 0 && at + tag <= end)
		{
			at += tag;
			continue;
		}
		// The header at `at` itself is no frame's when the search begins.
		const long first = badHeaderAt == at ? 1 : 0;
		for (long i = first; i + 4 <= length; ++i)
		{
			FrameHeader header;
			if (readFrameHeader(block + i, freerate, header) && chainAt(at + i, block + i, header, budget))
			{
				at += i;
				return true;
			}
		}
		// Headers that the block's end cuts are looked at in the next one.
		at += length - 3;
	}
	return false;
}

bool FrameCount::chainAt(long offset, const unsigned char* first, const FrameHeader& header, int& budget) const
{
	// Two more frames, each where the one before ends, of the same stream;
	// fewer where they reach the end.
	long next = offset + header.length;
	for (int n = 0; n < 2; ++n)
	{
		if (next == end)
			return true;
		unsigned char h[4];
		FrameHeader following;
		--budget;
		if (!readAt(next, h, 4) || !sameStream(first, h) || !readFrameHeader(h, freerate, following))
			return false;
		next += following.length;
	}
	return next <= end;
}

unsigned long long FrameCount::milliseconds() const
{
	unsigned long long ms = 0;
	for (int i = 0; i < 9; ++i)
		ms += samples[i] * 1000 / samplerates[i];
	return ms;
}
