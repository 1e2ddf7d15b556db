// How quickly a stop silences a track played at a sound card's pace, on the
// box host's own paced device (16 KiB buffer):
// - "Mp3PlayerStop", "OggPlayerStop": each player's stop() in the middle of a track,
//   in this process: how long stop() takes, and when the device took its last
//   byte after the request;
// - "StopKey": the plug-in's Stop key (red) sent to a running box host through its
//   script, and the device's last byte as its log reports it, MP3 and Ogg
//   tracks in turn.
// - "Mp3StopDuringHeldRead": the MPEG player's stop() while the share the track
//   comes from holds a read (a stalling FUSE file system): stop() and the
//   device's last byte, as above;
// - "IcecastFirstSound": ok on a playlist line of a local Icecast 2 station (an
//   address with and without an extension) to the device's first sound;
// - "StallingShareSoak": a long track from a share that stalls 5 s every 30 s,
//   at a card's pace: the underruns the device logs, the host's resident
//   memory and processor time, beside the same track from a plain folder
//   (BENCH_PLUGIN: another build of the plug-in to compare with; SOAK_SECONDS:
//   the track's length, 600 by default).
// The device in this process needs the OSS wrapper, so the program runs itself
// again with it preloaded.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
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
#include <fstream>
#include <memory>
#include <sstream>

#include "mp3play/mp3play.h"
#include "oggplay/oggplay.h"
#include "paced_sound.h"
#include "support/audio.h"
#include "support/icecast.h"
#include "support/stallfs.h"

namespace
{
std::atomic<int64_t> lastCloseNs{0};
constexpr int rounds = 50;
constexpr double deviceBufferMs = 16384 / cdBytesPerSecond * 1000;

int64_t nowNs()
{
	timespec t{};
	clock_gettime(CLOCK_MONOTONIC, &t);
	return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void report(benchmark::State& state, const char* name, std::vector<double> v)
{
	std::sort(v.begin(), v.end());
	state.counters[std::string(name) + "_median_ms"] = v[v.size() / 2];
	state.counters[std::string(name) + "_worst_ms"] = v.back();
}

template <class Player>
void BM_PlayerStop(benchmark::State& state, const char* extension)
{
	TempDir tmp;
	const std::string track = tmp / (std::string("long.") + extension);
	makeTrack(track, 20, "sine 440", "Long", "Bench");
	Player* player = Player::getInstance();
	std::vector<double> stops, lastBytes;
	for (auto _ : state)
	{
		for (int i = 0; i < rounds; ++i)
		{
			lastCloseNs = 0;
			if (!player->play(track.c_str()))
			{
				state.SkipWithError("play failed");
				return;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(200 + 7 * i));
			const int64_t start = nowNs();
			player->stop();
			stops.push_back((nowNs() - start) / 1e6);
			// The device has closed by the time the thread is joined.
			if (lastCloseNs == 0)
			{
				state.SkipWithError("the device reported no closing");
				return;
			}
			lastBytes.push_back((lastCloseNs - start) / 1e6);
		}
	}
	report(state, "stop", stops);
	report(state, "last_byte", lastBytes);
	state.counters["one_write_ms"] = CMP3Player::outputSize / cdBytesPerSecond * 1000;
	state.counters["device_buffer_ms"] = deviceBufferMs;
}
void BM_Mp3PlayerStop(benchmark::State& state)
{
	BM_PlayerStop<CMP3Player>(state, "mp3");
}
BENCHMARK(BM_Mp3PlayerStop)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_OggPlayerStop(benchmark::State& state)
{
	BM_PlayerStop<Vorbisplay>(state, "ogg");
}
BENCHMARK(BM_OggPlayerStop)->Iterations(1)->Unit(benchmark::kMillisecond);

// A box host at a card's pace, driven line by line through its script on a
// pipe; its log read through a FIFO.
class DrivenHost
{
public:
	DrivenHost(const std::string& music, TempDir& tmp)
	{
		const std::string log = tmp / "log";
		mkfifo(log.c_str(), 0600);
		const std::string config = tmp.write("settings", "random=0\nbackground=0\npath=" + music + "\n");
		int script[2];
		if (pipe(script) != 0)
			return;
		host = fork();
		if (host == 0)
		{
			dup2(script[0], 0);
			close(script[0]);
			close(script[1]);
			const int quiet = open("/dev/null", O_WRONLY);
			dup2(quiet, 1);
			dup2(quiet, 2);
			setenv("VOVEDADAV_CONFIG", config.c_str(), 1);
			unsetenv("ALSA_CONFIG_PATH");
			const char* plugin = std::getenv("BENCH_PLUGIN") ? std::getenv("BENCH_PLUGIN") : VOVE_PLUGIN;
			execl(VOVE_BOXHOST, VOVE_BOXHOST, "--realtime", "--script", "-", "--log", log.c_str(), plugin,
			      static_cast<char*>(nullptr));
			_exit(127);
		}
		close(script[0]);
		input = script[1];
		logFd = open(log.c_str(), O_RDONLY);
	}
	~DrivenHost()
	{
		if (input >= 0)
		{
			send("key cancel\n");
			close(input);
		}
		if (logFd >= 0)
			close(logFd);
		if (host > 0)
		{
			// The host ends by itself after cancel; a stuck one is ended here.
			for (int i = 0; i < 100 && waitpid(host, nullptr, WNOHANG) == 0; ++i)
				std::this_thread::sleep_for(std::chrono::milliseconds(100));
			if (waitpid(host, nullptr, WNOHANG) == 0)
			{
				kill(host, SIGKILL);
				waitpid(host, nullptr, 0);
			}
		}
	}
	DrivenHost(const DrivenHost&) = delete;
	DrivenHost& operator=(const DrivenHost&) = delete;

	bool running() const { return host > 0 && input >= 0 && logFd >= 0; }

	void send(const std::string& lines)
	{
		[[maybe_unused]] const ssize_t w = write(input, lines.data(), lines.size());
	}

	pid_t pid() const { return host; }
	// "sound-underrun" lines read so far.
	int underruns = 0;

	// The arrival time of the next log line that starts with `word`; -1 when
	// none came within `boundSeconds`.
	int64_t waitFor(const std::string& word, int boundSeconds = 20)
	{
		const int64_t deadline = nowNs() + int64_t(boundSeconds) * 1000000000;
		for (;;)
		{
			size_t end;
			while ((end = partial.find('\n')) != std::string::npos)
			{
				const std::string line = partial.substr(0, end);
				partial.erase(0, end + 1);
				underruns += line.rfind("sound-underrun ", 0) == 0;
				if (line.compare(0, word.size() + 1, word + " ") == 0)
					return arrived;
			}
			const int64_t left = (deadline - nowNs()) / 1000000;
			pollfd p{logFd, POLLIN, 0};
			if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
				return -1;
			char buffer[4096];
			const ssize_t got = read(logFd, buffer, sizeof buffer);
			if (got <= 0)
				return -1;
			arrived = nowNs();
			partial.append(buffer, static_cast<size_t>(got));
		}
	}

private:
	pid_t host = -1;
	int input = -1;
	int logFd = -1;
	std::string partial;
	int64_t arrived = 0;
};

void BM_StopKey(benchmark::State& state)
{
	TempDir tmp;
	const std::string music = tmp.mkdir("music");
	makeTrack(music + "/a.mp3", 20, "sine 440", "Long", "Bench");
	makeTrack(music + "/b.ogg", 20, "sine 440", "Long", "Bench");
	std::vector<double> mp3, ogg, ended;
	for (auto _ : state)
	{
		DrivenHost host(music, tmp);
		if (!host.running())
		{
			state.SkipWithError("the box host did not start");
			return;
		}
		host.send("key down\n");
		for (int i = 0; i < rounds; ++i)
		{
			// The first half on the MP3 track, then the Ogg one.
			if (i == rounds / 2)
				host.send("key down\n");
			host.send("key ok\n");
			if (host.waitFor("sound-open") < 0)
			{
				state.SkipWithError("no sound-open in the log");
				return;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(200 + 7 * i));
			const int64_t start = nowNs();
			host.send("key red\n");
			const int64_t closed = host.waitFor("sound-close");
			const int64_t childEnd = host.waitFor("child-end");
			if (closed < 0 || childEnd < 0)
			{
				state.SkipWithError("the stop did not reach the log");
				return;
			}
			(i < rounds / 2 ? mp3 : ogg).push_back((closed - start) / 1e6);
			ended.push_back((childEnd - start) / 1e6);
		}
	}
	report(state, "mp3_last_byte", mp3);
	report(state, "ogg_last_byte", ogg);
	report(state, "track_ended", ended);
	state.counters["device_buffer_ms"] = deviceBufferMs;
}
BENCHMARK(BM_StopKey)->Iterations(1)->Unit(benchmark::kMillisecond);

// The stalling file system over `backing`, or null (and the benchmark skipped)
// where FUSE is not available.
std::unique_ptr<StallFs> mountStallFs(benchmark::State& state, const std::string& backing)
{
	try
	{
		return std::make_unique<StallFs>(backing);
	}
	catch (const StallFs::Unavailable& e)
	{
		state.SkipWithError(e.what());
		return nullptr;
	}
}

// The track's reads from `holdAt` on hang; `rounds` stops, each once a read
// hangs. With the hold at 0 the decoder waits for its first bytes and the
// device never sounds (stop() alone is timed); with it past the ring, the
// decoder plays what was read ahead when the stop comes.
void stopDuringHeldRead(benchmark::State& state, long long holdAt, int count)
{
	TempDir tmp;
	const std::string backing = tmp.mkdir("backing");
	makeTrack(backing + "/long.mp3", 60, "sine 440", "Long", "Bench");
	std::unique_ptr<StallFs> fs = mountStallFs(state, backing);
	if (!fs)
		return;
	const std::string track = fs->path("long.mp3");
	CMP3Player* player = CMP3Player::getInstance();
	std::vector<double> stops, lastBytes;
	for (auto _ : state)
	{
		for (int i = 0; i < count; ++i)
		{
			fs->holdReadsAt("long.mp3", holdAt);
			lastCloseNs = 0;
			if (!player->play(track.c_str()))
			{
				state.SkipWithError("play failed");
				return;
			}
			fs->waitHeld();
			std::this_thread::sleep_for(std::chrono::milliseconds(200 + 7 * i));
			const int64_t start = nowNs();
			player->stop();
			stops.push_back((nowNs() - start) / 1e6);
			if (lastCloseNs != 0)
				lastBytes.push_back((lastCloseNs - start) / 1e6);
			fs->release();
		}
	}
	report(state, "stop", stops);
	if (!lastBytes.empty())
		report(state, "last_byte", lastBytes);
	state.counters["sounding_stops"] = static_cast<double>(lastBytes.size());
}

void BM_Mp3StopWaitingForFirstBytes(benchmark::State& state)
{
	stopDuringHeldRead(state, 0, rounds);
}
BENCHMARK(BM_Mp3StopWaitingForFirstBytes)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Mp3StopDuringHeldRead(benchmark::State& state)
{
	stopDuringHeldRead(state, 700000, 10);
}
BENCHMARK(BM_Mp3StopDuringHeldRead)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_IcecastFirstSound(benchmark::State& state)
{
	TempDir tmp;
	const std::string feed = tmp / "feed.mp3";
	makeTrack(feed, 20, "sine 440", "Feed", "Bench");
	IcecastServer station;
	station.feed("/live.mp3", feed, "audio/mpeg");
	station.feed("/radio", feed, "audio/mpeg");
	std::vector<double> firstSound;
	for (auto _ : state)
		for (const char* mount : {"/live.mp3", "/radio"})
		{
			const std::string music = tmp.mkdir(std::string("list") + (mount + 1));
			tmp.write(music.substr(tmp.path().size() + 1) + "/list.m3u", station.url(mount) + "\n");
			DrivenHost host(music, tmp);
			host.send("key down\n");
			for (int i = 0; i < 10; ++i)
			{
				const int64_t start = nowNs();
				host.send("key ok\n");
				const int64_t open = host.waitFor("sound-open");
				host.send("key red\n");
				if (open < 0 || host.waitFor("child-end") < 0)
				{
					state.SkipWithError("the station did not play");
					return;
				}
				firstSound.push_back((open - start) / 1e6);
			}
		}
	report(state, "first_sound", firstSound);
}
BENCHMARK(BM_IcecastFirstSound)->Iterations(1)->Unit(benchmark::kMillisecond);

// Resident memory (KiB) and processor time (s) of a running process.
void processUse(pid_t pid, long& rssKiB, double& cpu)
{
	std::ifstream status("/proc/" + std::to_string(pid) + "/status");
	std::string line;
	while (std::getline(status, line))
		if (line.compare(0, 6, "VmRSS:") == 0)
			rssKiB = std::max(rssKiB, std::stol(line.substr(6)));
	std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
	std::getline(stat, line);
	std::istringstream fields(line.substr(line.rfind(')') + 2));
	std::string field;
	unsigned long long utime = 0, stime = 0;
	for (int i = 3; i <= 15 && fields >> field; ++i)
		if (i == 14)
			utime = std::stoull(field);
		else if (i == 15)
			stime = std::stoull(field);
	cpu = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void BM_StallingShareSoak(benchmark::State& state)
{
	const int seconds = std::getenv("SOAK_SECONDS") ? std::atoi(std::getenv("SOAK_SECONDS")) : 600;
	TempDir tmp;
	const std::string backing = tmp.mkdir("backing");
	makeLongTrack(backing + "/long.mp3", 10, seconds / 10, "sine 440", "Long", "Bench");
	std::unique_ptr<StallFs> fs = mountStallFs(state, backing);
	if (!fs)
		return;
	for (auto _ : state)
		for (const bool stalling : {false, true})
		{
			if (stalling)
				fs->stallEvery(5000, 30000);
			DrivenHost host(stalling ? fs->mountPoint() : backing, tmp);
			host.send("key down\nkey ok\n");
			if (host.waitFor("sound-open") < 0)
			{
				state.SkipWithError("no sound");
				return;
			}
			long rss = 0;
			double cpu = 0;
			// Sampled every second until the track's end.
			int64_t closed = -1;
			while ((closed = host.waitFor("sound-close", 1)) < 0 && waitpid(host.pid(), nullptr, WNOHANG) == 0)
				processUse(host.pid(), rss, cpu);
			const std::string run = stalling ? "stalling_" : "plain_";
			state.counters[run + "underruns"] = host.underruns;
			state.counters[run + "rss_kib"] = static_cast<double>(rss);
			state.counters[run + "cpu_s"] = cpu;
			state.counters[run + "cpu_percent"] = 100 * cpu / seconds;
			fs->stallEvery(0, 1000);
		}
}
BENCHMARK(BM_StallingShareSoak)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

// The box host's device reports its closing (after a stop: its last byte) here.
extern "C" __attribute__((visibility("default"))) void boxhost_sound_event(const char* line)
{
	if (std::strncmp(line, "sound-close ", 12) == 0)
		lastCloseNs = nowNs();
}

int main(int argc, char** argv)
{
	if (!std::getenv("STOP_BENCH_PRELOADED"))
	{
		setenv("STOP_BENCH_PRELOADED", "1", 1);
		setenv("LD_PRELOAD", VOVE_AOSS, 1);
		execv("/proc/self/exe", argv);
		std::perror("stop_latency_bench: exec");
		return 127;
	}
	unsetenv("LD_PRELOAD"); // not for the encoders and the box host
	TempDir dir;
	setenv("ALSA_CONFIG_PATH",
	       dir.write("asound.conf", "pcm_type.boxhost { lib \"" BOXHOST_PCM_MODULE "\" }\n"
	                                "pcm.!default { type boxhost realtime true }\n")
	           .c_str(),
	       1);
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	return 0;
}
