#pragma once
// An ALSA set-up for benchmarks: the default device pipes everything to
// pace_sink, which reads at a sound card's pace (or as fast as it comes) and
// logs each opening of the device as one stream.
#include <cstdint>
#include <string>
#include <vector>

#include "support/tempdir.h"

struct SinkStream
{
	int64_t firstNs = 0; // arrival of the first and the last bytes
	int64_t lastNs = 0;
	int64_t bytes = 0;
	double sinkCpuSeconds = 0; // the sink's own CPU, not the player's
};

class PacedSound
{
public:
	// bytesPerSecond 0: no pacing.
	explicit PacedSound(double bytesPerSecond);
	// HOME for processes that should use this device (ALSA reads ~/.asoundrc).
	const std::string& home() const { return dir.path(); }
	// The streams logged so far, in the order they began.
	std::vector<SinkStream> streams() const;

private:
	TempDir dir;
};

// CPU seconds of all reaped children of this process so far.
double childCpuSeconds();

// 44.1 kHz, 16-bit stereo.
constexpr double cdBytesPerSecond = 44100 * 4;
