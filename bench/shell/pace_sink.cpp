// A sound sink for benchmarks: ALSA's file PCM writes each opening of the
// device into the FIFO, which this reads at RATE bytes per second like a sound
// card (as fast as it comes without RATE). Each stream adds one line to LOG:
// arrival of its first and last bytes (monotonic ns) and its size.
//   pace_sink FIFO LOG [RATE]    runs until it is killed
#include <fcntl.h>
#include <poll.h>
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

// A sound card holds a few milliseconds of sound, not a 64 KB pipe's worth.
// The pipe shrinks only while it holds less than the new size.
bool shrink(int fd)
{
	return fcntl(fd, F_SETPIPE_SZ, 4096) >= 0;
}

void logStream(const char* log, int64_t first, int64_t last, int64_t bytes)
{
	const std::string line = std::to_string(first) + " " + std::to_string(last) + " " + std::to_string(bytes) + "\n";
	const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT, 0644);
	if (fd >= 0)
	{
		(void)!write(fd, line.data(), line.size());
		close(fd);
	}
}
} // namespace

int main(int argc, char** argv)
{
	if (argc < 3)
	{
		std::fprintf(stderr, "usage: pace_sink FIFO LOG [BYTES_PER_SECOND]\n");
		return 2;
	}
	const double rate = argc > 3 ? std::atof(argv[3]) : 0;
	for (;;)
	{
		// Opened without blocking, so that the pipe is small before the
		// device is opened; it then reports no hang-up until a writer came and went.
		const int fd = open(argv[1], O_RDONLY | O_NONBLOCK);
		if (fd < 0)
			return 1;
		bool small = shrink(fd);
		char buffer[4096];
		int64_t first = 0, last = 0, bytes = 0;
		for (;;)
		{
			pollfd p{fd, POLLIN, 0};
			poll(&p, 1, -1);
			const ssize_t n = read(fd, buffer, sizeof buffer);
			if (n == 0)
				break;
			if (n < 0)
				continue;
			last = nowNs();
			if (!first)
				first = last;
			bytes += n;
			if (!small)
				small = shrink(fd);
			if (rate > 0)
				sleepUntil(first + int64_t(bytes / rate * 1e9));
		}
		close(fd);
		if (bytes)
			logStream(argv[2], first, last, bytes);
	}
}
