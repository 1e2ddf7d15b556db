// How long stop() takes in the middle of a track played at a sound card's
// pace: it should come back within one device write of the decoding loop.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "mp3play/mp3play.h"
#include "paced_sound.h"
#include "support/audio.h"

namespace
{
void BM_StopLatency(benchmark::State& state)
{
	TempDir tmp;
	const std::string track = tmp / "long.mp3";
	makeTrack(track, 20, "sine 440", "Long", "Bench");
	CMP3Player* player = CMP3Player::getInstance();
	std::vector<double> stops;
	for (auto _ : state)
	{
		for (int i = 0; i < 50; ++i)
		{
			if (!player->play(track.c_str()))
			{
				state.SkipWithError("play failed");
				return;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(200 + 7 * i));
			const auto start = std::chrono::steady_clock::now();
			player->stop();
			stops.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
		}
	}
	std::sort(stops.begin(), stops.end());
	state.counters["median_ms"] = stops[stops.size() / 2];
	state.counters["worst_ms"] = stops.back();
	state.counters["one_write_ms"] = CMP3Player::outputSize / cdBytesPerSecond * 1000;
}
BENCHMARK(BM_StopLatency)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
	// The player opens "/dev/sound/dsp": run again with the OSS wrapper, then
	// give ALSA a paced device (it reads ~/.asoundrc at the first opening).
	if (!std::getenv("STOP_BENCH_WRAPPED"))
	{
		setenv("STOP_BENCH_WRAPPED", "1", 1);
		setenv("LD_PRELOAD", VOVE_AOSS, 1);
		execv("/proc/self/exe", argv);
		std::perror("stop_latency_bench: exec");
		return 1;
	}
	unsetenv("LD_PRELOAD"); // not for the encoders started by the set-up
	PacedSound sound(cdBytesPerSecond);
	setenv("HOME", sound.home().c_str(), 1);
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	return 0;
}
