#pragma once
// An ALSA set-up for benchmarks: the default device writes into a FIFO that
// pace_sink reads at a sound card's pace (or as fast as it comes), logging
// each opening of the device as one stream.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/tempdir.h"

struct SinkStream
{
	int64_t firstNs = 0; // arrival of the first and the last bytes
	int64_t lastNs = 0;
	int64_t bytes = 0;
};

class PacedSound
{
public:
	// bytesPerSecond 0: no pacing.
	explicit PacedSound(double bytesPerSecond);
	~PacedSound();
	PacedSound(const PacedSound&) = delete;
	PacedSound& operator=(const PacedSound&) = delete;

	// HOME for processes that should use this device (ALSA reads ~/.asoundrc).
	const std::string& home() const { return dir.path(); }
	// The streams that have ended, in the order they began, once the sink has
	// logged no new one for half a second (it logs a stream after playing it out).
	std::vector<SinkStream> streams() const;

private:
	TempDir dir;
	pid_t sink = -1;
};

// CPU seconds of all reaped children of this process so far.
double childCpuSeconds();

// 44.1 kHz, 16-bit stereo.
constexpr double cdBytesPerSecond = 44100 * 4;
