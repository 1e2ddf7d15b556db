#pragma once
// The length of an MPEG audio stream counted from its frame headers: exact for
// streams whose header frame is missing or false, for variable bit rates and
// for files joined from parts of different sample rates. Only the four bytes
// of each header are read, never the audio between them, so the count costs
// one small read per frame; it is made a few hundred headers at a time, beside
// the decoding, and is known long before the track's end.

// What one frame header says.
struct FrameHeader
{
	long length = 0;          // bytes of the frame, header included
	unsigned samples = 0;     // samples per channel
	unsigned samplerate = 0;  // Hz
	int rateIndex = 0;        // which of the nine sample rates
};

// Reads the four header bytes `h`. False for no frame header, or a header no
// encoder writes (reserved fields, bit rate index 15). A free-format header
// takes its bit rate from `freerate` (bit/s); without one it is no header here.
bool readFrameHeader(const unsigned char* h, unsigned long freerate, FrameHeader& header);

// The shortest and the longest frame a stream whose header is `h` can have.
bool frameLengthRange(const unsigned char* h, long& shortest, long& longest);

#include <sys/types.h>

#include <functional>

class FrameCount
{
public:
	// The bytes at `at` into `out`, as pread gives them; -1 with errno EAGAIN
	// when they are not there yet (the step is then taken again later).
	using Reader = std::function<ssize_t(void* out, size_t n, long long at)>;

	// The frames read through `read` from the offset `from`, where a frame
	// starts, up to `end`.
	FrameCount(Reader read, long from, long end, unsigned long freerate);

	// Reads about `budget` headers, or an eighth as many blocks of bytes
	// between frames. True once every frame up to the end has been counted.
	// A step that met bytes not there yet leaves the count as it was before
	// it, and says so by starved().
	bool step(int budget);
	bool done() const { return finished; }
	bool starved() const { return hungry; }
	// After a starved step: the offset up to which the bytes it wanted reach.
	long starvedUntil() const { return hungryUntil; }

	// The length of the frames counted so far, in milliseconds, and the bytes
	// they span from `from` on.
	unsigned long long milliseconds() const;
	long bytesCounted() const { return at - from; }

private:
	// After bytes that are no frame: the next run of three frames that follow
	// each other, an ID3v2 tag between joined files skipped whole. Advances
	// `at`; false when the budget ran out first (the search goes on at the
	// next step) or no frame is left.
	bool resync(int& budget);
	bool readAt(long offset, unsigned char* bytes, long count) const;
	// Whether the frame of `header`, whose header bytes `first` are at
	// `offset`, begins a run of frames.
	bool chainAt(long offset, const unsigned char* first, const FrameHeader& header, int& budget) const;

	// The count's position and totals, put back when a step starves.
	struct State
	{
		long at;
		bool finished, searching;
		long badHeaderAt;
		unsigned long long samples[9];
	};
	State state() const;
	void restore(const State& s);

	Reader read;
	mutable bool hungry = false;
	mutable long hungryUntil = 0;
	long from, end, at;
	unsigned long freerate;
	bool finished = false;
	bool searching = false; // between frames, looking for the next one
	long badHeaderAt = -1;
	unsigned long long samples[9] = {}; // per sample rate
};
