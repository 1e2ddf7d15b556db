// The cost of counting an MPEG file's frames from their headers, as the MPEG
// player does beside the decoding (FrameCount: one pread of four bytes per
// frame), against decoding the same file with bare libmad (madFloor), in CPU
// time of this process, system time included. Target: under 2 % of the
// decoding.
//   count_cost FILE...   a row per file; exit status 1 when a count costs more
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "bench/players/floors.h"
#include "mp3play/framecount.h"

namespace
{
constexpr double targetShare = 0.02;

double cpuSeconds()
{
	timespec t;
	clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
	return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// CPU seconds of one run of `work`, averaged over as many runs as fill `least` seconds.
template <class Work>
double perRun(double least, Work work)
{
	const double start = cpuSeconds();
	int runs = 0;
	do
	{
		work();
		++runs;
	} while (cpuSeconds() - start < least);
	return (cpuSeconds() - start) / runs;
}
} // namespace

int main(int argc, char** argv)
{
	if (argc < 2)
	{
		std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
		return 2;
	}
	const int sink = open("/dev/null", O_WRONLY);
	int status = 0;
	std::printf("%-24s %9s %12s %12s %8s\n", "file", "seconds", "count ms", "decode ms", "share");
	for (int i = 1; i < argc; ++i)
	{
		const int fd = open(argv[i], O_RDONLY);
		struct stat st;
		if (fd < 0 || fstat(fd, &st) != 0)
		{
			std::perror(argv[i]);
			return 2;
		}
		unsigned long long ms = 0;
		const double count = perRun(0.5, [&] {
			FrameCount frames([fd](void* out, size_t n, long long at) { return pread(fd, out, n, at); }, 0,
			                  static_cast<long>(st.st_size), 0);
			while (!frames.step(512))
			{
			}
			ms = frames.milliseconds();
		});
		const double decode = perRun(2.0, [&] {
			FILE* file = std::fopen(argv[i], "r");
			madFloor(file, sink);
			std::fclose(file);
		});
		const double share = count / decode;
		std::printf("%-24s %9.1f %12.3f %12.3f %7.2f%%%s\n", argv[i], static_cast<double>(ms) / 1e3, count * 1e3,
		            decode * 1e3, share * 100, share < targetShare ? "" : "  OVER (target 2%)");
		if (share >= targetShare)
			status = 1;
		close(fd);
	}
	return status;
}
