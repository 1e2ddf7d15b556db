// Playback through the whole real path: the box host, the plug-in, the OSS
// wrapper and ALSA, into pace_sink. Figures are reported as counters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

#include "paced_sound.h"
#include "support/audio.h"
#include "support/boxhost_run.h"

namespace
{
struct Played
{
	std::vector<SinkStream> streams;
	double cpuSeconds = 0; // the host and its children
};

Played play(const std::string& music, const PacedSound& sound, const std::string& script)
{
	TempDir tmp;
	HostOptions options;
	options.config = tmp.write("settings", "random=0\nbackground=0\npath=" + music + "\n");
	options.env["HOME"] = sound.home();
	options.script = script;
	const double before = childCpuSeconds();
	const HostRun run = runBoxhost(options);
	Played played;
	played.cpuSeconds = childCpuSeconds() - before;
	if (run.status != 0)
		std::fprintf(stderr, "box host ended with %d: %s\n", run.status, run.err.c_str());
	played.streams = sound.streams();
	return played;
}

double audioSeconds(const Played& played)
{
	double seconds = 0;
	for (const SinkStream& s : played.streams)
		seconds += s.bytes / cdBytesPerSecond;
	return seconds;
}

// From the last write of one track to the first write of the next, over 50
// track changes of short MP3 tracks.
void BM_GapBetweenTracks(benchmark::State& state)
{
	TempDir tmp;
	const std::string music = tmp.mkdir("music");
	for (int i = 0; i <= 50; ++i)
	{
		char name[32];
		std::snprintf(name, sizeof name, "/t%02d.mp3", i);
		makeTrack(music + name, 0.3, "sine 440", "Track", "Bench");
	}
	std::vector<double> gaps;
	for (auto _ : state)
	{
		PacedSound sound(0);
		const Played played = play(music, sound, "key down\nkey ok\nsleep 5000\nkey cancel\n");
		for (size_t i = 1; i < played.streams.size() && gaps.size() < 50; ++i)
			gaps.push_back((played.streams[i].firstNs - played.streams[i - 1].lastNs) / 1e6);
	}
	if (gaps.size() < 50)
	{
		state.SkipWithError("fewer than 50 track changes were heard");
		return;
	}
	std::sort(gaps.begin(), gaps.end());
	state.counters["changes"] = double(gaps.size());
	state.counters["median_ms"] = gaps[gaps.size() / 2];
	state.counters["worst_ms"] = gaps.back();
}
BENCHMARK(BM_GapBetweenTracks)->Iterations(1)->Unit(benchmark::kMillisecond);

// Total CPU of the host and its children over 30 s of real-time playback,
// against the cost of decoding the same audio as fast as possible.
void BM_CpuWhilePlaying(benchmark::State& state)
{
	TempDir tmp;
	const std::string music = tmp.mkdir("music");
	makeTrack(music + "/long.mp3", 40, "sine 440 sine 660", "Long", "Bench");
	for (auto _ : state)
	{
		PacedSound idleSound(0);
		const double fixed = play(music, idleSound, "key cancel\n").cpuSeconds;

		PacedSound fastSound(0);
		const Played fast = play(music, fastSound, "key down\nkey ok\nsleep 3000\nkey cancel\n");
		const double decodePerAudioSecond = (fast.cpuSeconds - fixed) / audioSeconds(fast);

		PacedSound pacedSound(cdBytesPerSecond);
		const Played paced = play(music, pacedSound, "key down\nkey ok\nsleep 30000\nkey cancel\n");
		const double decoding = decodePerAudioSecond * audioSeconds(paced);
		state.counters["fixed_cpu_s"] = fixed;
		state.counters["fast_cpu_s"] = fast.cpuSeconds;
		state.counters["fast_audio_s"] = audioSeconds(fast);
		state.counters["paced_audio_s"] = audioSeconds(paced);
		state.counters["decode_cpu_s"] = decoding;
		state.counters["playing_cpu_s"] = paced.cpuSeconds - fixed;
		state.counters["extra_core_pct"] = (paced.cpuSeconds - fixed - decoding) / 30.0 * 100;
	}
}
BENCHMARK(BM_CpuWhilePlaying)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
