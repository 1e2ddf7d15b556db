// How long stop() takes in the middle of a track played at a sound card's
// pace, and how long the device goes on taking sound after the stop request,
// side by side for two devices: the FIFO sink paced by pace_sink (label
// "fifo") and the box host's own paced device (label "device", 16 KiB buffer).
// Each runs in a process of its own, as ALSA reads its configuration once.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "mp3play/mp3play.h"
#include "paced_sound.h"
#include "support/audio.h"

namespace
{
std::atomic<int64_t> lastCloseNs{0};
PacedSound* fifoSound = nullptr;

int64_t nowNs()
{
	timespec t{};
	clock_gettime(CLOCK_MONOTONIC, &t);
	return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void BM_StopLatency(benchmark::State& state)
{
	TempDir tmp;
	const std::string track = tmp / "long.mp3";
	makeTrack(track, 20, "sine 440", "Long", "Bench");
	CMP3Player* player = CMP3Player::getInstance();
	std::vector<double> stops, lastBytes;
	std::vector<int64_t> starts;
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
			const int64_t start = nowNs();
			player->stop();
			const int64_t returned = nowNs();
			stops.push_back((returned - start) / 1e6);
			starts.push_back(start);
			if (!fifoSound)
				lastBytes.push_back((lastCloseNs - start) / 1e6);
		}
	}
	if (fifoSound)
	{
		// One stream per track, its last byte as the sink took it; when ALSA
		// kept the FIFO open across tracks the streams cannot be told apart.
		const std::vector<SinkStream> streams = fifoSound->streams();
		if (streams.size() == starts.size())
			for (size_t i = 0; i < streams.size(); ++i)
				lastBytes.push_back((streams[i].lastNs - starts[i]) / 1e6);
	}
	std::sort(stops.begin(), stops.end());
	std::sort(lastBytes.begin(), lastBytes.end());
	state.counters["stop_median_ms"] = stops[stops.size() / 2];
	state.counters["stop_worst_ms"] = stops.back();
	if (!lastBytes.empty())
	{
		state.counters["last_byte_median_ms"] = lastBytes[lastBytes.size() / 2];
		state.counters["last_byte_worst_ms"] = lastBytes.back();
	}
	state.counters["one_write_ms"] = CMP3Player::outputSize / cdBytesPerSecond * 1000;
	state.counters["device_buffer_ms"] = 16384 / cdBytesPerSecond * 1000;
}
BENCHMARK(BM_StopLatency)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

// The box host's device reports its closing (after a stop: its last byte) here.
extern "C" __attribute__((visibility("default"))) void boxhost_sound_event(const char* line)
{
	if (std::strncmp(line, "sound-close ", 12) == 0)
		lastCloseNs = nowNs();
}

int main(int argc, char** argv)
{
	const char* device = std::getenv("STOP_BENCH_DEVICE");
	if (!device)
	{
		// One run of each device, each in a process with the OSS wrapper.
		int status = 0;
		for (const char* name : {"fifo", "device"})
		{
			std::printf("--- %s\n", name);
			std::fflush(stdout);
			const pid_t pid = fork();
			if (pid == 0)
			{
				setenv("STOP_BENCH_DEVICE", name, 1);
				setenv("LD_PRELOAD", VOVE_AOSS, 1);
				execv("/proc/self/exe", argv);
				std::perror("stop_latency_bench: exec");
				_exit(127);
			}
			int one = 0;
			waitpid(pid, &one, 0);
			status |= one;
		}
		return status == 0 ? 0 : 1;
	}
	unsetenv("LD_PRELOAD"); // not for the encoders started by the set-up
	TempDir dir;
	std::unique_ptr<PacedSound> sound;
	if (std::strcmp(device, "fifo") == 0)
	{
		sound = std::make_unique<PacedSound>(cdBytesPerSecond);
		fifoSound = sound.get();
		setenv("HOME", sound->home().c_str(), 1);
	}
	else
		setenv("ALSA_CONFIG_PATH",
		       dir.write("asound.conf", "pcm_type.boxhost { lib \"" BOXHOST_PCM_MODULE "\" }\n"
		                                "pcm.!default { type boxhost realtime true }\n")
		           .c_str(),
		       1);
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	return 0;
}
