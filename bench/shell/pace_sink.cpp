// A sound sink for benchmarks, run by ALSA's file PCM as "|pace_sink LOG [RATE]":
// it reads what the player writes, at RATE bytes per second like a real sound
// card (as fast as it comes without RATE), and appends one line to LOG at the
// end of the stream: first and last arrival (monotonic ns), bytes, own CPU (us).
#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
int64_t nowNs()
{
	timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void sleepUntil(int64_t ns)
{
	const timespec t{time_t(ns / 1000000000), long(ns % 1000000000)};
	while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) != 0)
	{
	}
}
} // namespace

int main(int argc, char** argv)
{
	if (argc < 2)
	{
		std::fprintf(stderr, "usage: pace_sink LOG [BYTES_PER_SECOND]\n");
		return 2;
	}
	const double rate = argc > 2 ? std::atof(argv[2]) : 0;
	char buffer[4096];
	int64_t first = 0, last = 0, bytes = 0;
	ssize_t n;
	while ((n = read(0, buffer, sizeof buffer)) != 0)
	{
		if (n < 0)
			continue;
		last = nowNs();
		if (!first)
			first = last;
		bytes += n;
		if (rate > 0)
			sleepUntil(first + int64_t(bytes / rate * 1e9));
	}
	rusage self{};
	getrusage(RUSAGE_SELF, &self);
	const long cpuUs = self.ru_utime.tv_sec * 1000000L + self.ru_utime.tv_usec + self.ru_stime.tv_sec * 1000000L +
	                   self.ru_stime.tv_usec;
	const std::string line = std::to_string(first) + " " + std::to_string(last) + " " + std::to_string(bytes) + " " +
	                         std::to_string(cpuUs) + "\n";
	const int log = open(argv[1], O_WRONLY | O_APPEND | O_CREAT, 0644);
	if (log < 0 || write(log, line.data(), line.size()) != ssize_t(line.size()))
		return 1;
	close(log);
	return 0;
}
