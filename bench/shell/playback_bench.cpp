// Playback through the whole real path: the box host, the plug-in, the OSS
// wrapper and ALSA, into the box host's own device at a card's pace
// (--realtime, "device") and, for the CPU, also into pace_sink through a FIFO
// ("fifo": paced at a card's rate, or taken as fast as it comes for "fast"). Figures
// are reported as counters; a figure over its target fails the benchmark.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <cstdio>
#include <sstream>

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

int64_t nowNs()
{
	timespec t{};
	clock_gettime(CLOCK_MONOTONIC, &t);
	return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct TimedLine
{
	int64_t ns;
	std::string text;
};

// The box host with its own device at a card's pace: its log, read through a
// FIFO, each line with the time it came.
std::vector<TimedLine> playOnDevice(const std::string& music, const std::string& script, double& cpuSeconds)
{
	TempDir tmp;
	const std::string log = tmp / "log";
	mkfifo(log.c_str(), 0600);
	const std::string config = tmp.write("settings", "random=0\nbackground=0\npath=" + music + "\n");
	const std::string scriptFile = tmp.write("script", script);
	const double before = childCpuSeconds();
	const pid_t host = fork();
	if (host == 0)
	{
		setenv("VOVEDADAV_CONFIG", config.c_str(), 1);
		const int quiet = open("/dev/null", O_WRONLY);
		dup2(quiet, 1);
		execl(VOVE_BOXHOST, VOVE_BOXHOST, "--realtime", "--script", scriptFile.c_str(), "--log", log.c_str(),
		      VOVE_PLUGIN, static_cast<char*>(nullptr));
		_exit(127);
	}
	// The log's reader runs ahead of everything else where it may, so that
	// busy cores delay the host, not the timestamps it is measured by.
	sched_param realtime{};
	realtime.sched_priority = 10;
	const bool timedAhead = pthread_setschedparam(pthread_self(), SCHED_FIFO, &realtime) == 0;
	if (!timedAhead)
		std::fprintf(stderr, "log lines timed at normal priority (no real-time scheduling allowed)\n");
	std::vector<TimedLine> lines;
	const int fd = open(log.c_str(), O_RDONLY);
	std::string partial;
	char buffer[4096];
	ssize_t got;
	while (fd >= 0 && (got = read(fd, buffer, sizeof buffer)) > 0)
	{
		const int64_t ns = nowNs();
		partial.append(buffer, static_cast<size_t>(got));
		size_t end;
		while ((end = partial.find('\n')) != std::string::npos)
		{
			lines.push_back({ns, partial.substr(0, end)});
			partial.erase(0, end + 1);
		}
	}
	if (fd >= 0)
		close(fd);
	if (timedAhead)
	{
		sched_param normal{};
		pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
	}
	int status = 0;
	waitpid(host, &status, 0);
	cpuSeconds = childCpuSeconds() - before;
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
		std::fprintf(stderr, "box host ended with status %d\n", status);
	return lines;
}

// The seconds of sound the device took, from its sound-close lines.
double deviceAudioSeconds(const std::vector<TimedLine>& lines)
{
	double bytes = 0;
	for (const TimedLine& line : lines)
		if (line.text.rfind("sound-close ", 0) == 0)
			bytes += std::stod(line.text.substr(12));
	return bytes / cdBytesPerSecond;
}

double audioSeconds(const Played& played)
{
	double seconds = 0;
	for (const SinkStream& s : played.streams)
		seconds += s.bytes / cdBytesPerSecond;
	return seconds;
}

constexpr int changes = 500;
// The device's buffer (16 KiB): a gap longer than what it holds is heard.
constexpr double deviceBufferMs = 16384 / cdBytesPerSecond * 1000;

// Busy loops on every core, at the box host's priority, while they exist.
class BusyCores
{
public:
	BusyCores()
	{
		const long cores = sysconf(_SC_NPROCESSORS_ONLN);
		for (long i = 0; i < std::max(1L, cores); ++i)
		{
			const pid_t pid = fork();
			if (pid == 0)
				for (volatile unsigned long n = 0;; n = n + 1)
					;
			if (pid > 0)
				pids.push_back(pid);
		}
	}
	~BusyCores()
	{
		for (const pid_t pid : pids)
			kill(pid, SIGKILL);
		for (const pid_t pid : pids)
			waitpid(pid, nullptr, 0);
	}
	BusyCores(const BusyCores&) = delete;
	BusyCores& operator=(const BusyCores&) = delete;

private:
	std::vector<pid_t> pids;
};

double median(std::vector<double> v)
{
	std::sort(v.begin(), v.end());
	return v[v.size() / 2];
}

double worst(const std::vector<double>& v)
{
	return *std::max_element(v.begin(), v.end());
}

// From the last sound of one track to the first of the next on the device at
// a card's pace, over 500 track changes of short MP3 tracks, with every core
// kept busy. (Through the FIFO ALSA may keep the sink open from one track to
// the next, so the changes cannot all be told apart there.)
void BM_GapBetweenTracks(benchmark::State& state)
{
	TempDir tmp;
	const std::string music = tmp.mkdir("music");
	makeTrack(music + "/t000.mp3", 0.3, "sine 440", "Track", "Bench");
	for (int i = 1; i <= changes; ++i)
	{
		char name[32];
		std::snprintf(name, sizeof name, "/t%03d.mp3", i);
		std::filesystem::copy_file(music + "/t000.mp3", music + name);
	}
	std::vector<double> deviceGaps;
	for (auto _ : state)
	{
		BusyCores busy;
		// The device at a card's pace logs its closing after its last sound
		// and its opening before its first.
		double cpu = 0;
		std::string script = "key down\nkey ok\n";
		for (int i = 0; i <= changes; ++i)
			script += "wait sound-open 30000\nwait sound-close 30000\n";
		const std::vector<TimedLine> lines = playOnDevice(music, script + "key cancel\n", cpu);
		int64_t closed = -1;
		for (const TimedLine& line : lines)
			if (line.text.rfind("sound-close ", 0) == 0)
				closed = line.ns;
			else if (line.text.rfind("sound-open ", 0) == 0 && closed >= 0)
				deviceGaps.push_back((line.ns - closed) / 1e6);
	}
	std::fprintf(stderr, "track changes heard on the device: %zu of %d\n", deviceGaps.size(), changes);
	if (deviceGaps.size() < changes)
	{
		state.SkipWithError("fewer track changes were heard than played");
		return;
	}
	state.counters["changes"] = double(changes);
	state.counters["device_median_ms"] = median(deviceGaps);
	state.counters["device_worst_ms"] = worst(deviceGaps);
	state.counters["device_buffer_ms"] = deviceBufferMs;
	const bool over = median(deviceGaps) >= 5 || worst(deviceGaps) > deviceBufferMs;
	std::fprintf(stderr, "device gap: median %.2f ms (target < 5), worst %.2f ms (target <= %.1f, its buffer): %s\n",
	             median(deviceGaps), worst(deviceGaps), deviceBufferMs, over ? "OVER" : "ok");
	if (over)
		state.SkipWithError("a track gap over its target");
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
		// Per second of the sound played, which runs a little over the 30 s asked.
		state.counters["fifo_extra_core_pct"] = (paced.cpuSeconds - fixed - decoding) / audioSeconds(paced) * 100;

		double deviceFixed = 0, deviceCpu = 0;
		playOnDevice(music, "key cancel\n", deviceFixed);
		const std::vector<TimedLine> lines =
		    playOnDevice(music, "key down\nkey ok\nsleep 30000\nkey cancel\n", deviceCpu);
		const double deviceDecoding = decodePerAudioSecond * deviceAudioSeconds(lines);
		state.counters["device_audio_s"] = deviceAudioSeconds(lines);
		state.counters["device_extra_core_pct"] =
		    (deviceCpu - deviceFixed - deviceDecoding) / deviceAudioSeconds(lines) * 100;
	}
}
BENCHMARK(BM_CpuWhilePlaying)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
