/*
 * Sets up a FIFO and an ALSA configuration in a temporary directory, then runs the sink program as
 * a child that reads the FIFO and appends a line per stream to a log. Results come back only
 * through that log, which is polled until it stops growing. The destructor ends the child.
 */
#include "paced_sound.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <fstream>
#include <stdexcept>

PacedSound::PacedSound(double bytesPerSecond)
{
	const std::string fifo = dir / "device";
	if (mkfifo(fifo.c_str(), 0600) != 0)
		throw std::runtime_error("mkfifo failed");
	dir.write(".asoundrc", "pcm.!default {\n type file\n slave.pcm \"null\"\n file \"" + fifo +
	                           "\"\n format \"raw\"\n truncate true\n}\n");
	const std::string log = dir / "streams";
	const std::string rate = std::to_string(bytesPerSecond);
	// The FIFO must exist by now, since the sink exits when it cannot open it.
	sink = fork();
	if (sink == 0)
	{
		execl(PACE_SINK, PACE_SINK, fifo.c_str(), log.c_str(), rate.c_str(), static_cast<char*>(nullptr));
		_exit(127);
	}
}

PacedSound::~PacedSound()
{
	if (sink > 0)
	{
		kill(sink, SIGKILL);
		// Reaping also adds the sink's own CPU time to what childCpuSeconds reports from then on.
		waitpid(sink, nullptr, 0);
	}
}

namespace
{
std::vector<SinkStream> readStreams(const std::string& log)
{
	std::vector<SinkStream> all;
	std::ifstream in(log);
	SinkStream s;
	while (in >> s.firstNs >> s.lastNs >> s.bytes)
		all.push_back(s);
	return all;
}
} // namespace

std::vector<SinkStream> PacedSound::streams() const
{
	std::vector<SinkStream> all = readStreams(dir / "streams");
	for (int quiet = 0; quiet < 10;)
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
		std::vector<SinkStream> now = readStreams(dir / "streams");
		// Ten unchanged polls of 50 ms make the half second; one new line starts the count again.
		quiet = now.size() == all.size() ? quiet + 1 : 0;
		all = std::move(now);
	}
	std::sort(all.begin(), all.end(), [](const SinkStream& a, const SinkStream& b) { return a.firstNs < b.firstNs; });
	return all;
}

double childCpuSeconds()
{
	rusage usage{};
	getrusage(RUSAGE_CHILDREN, &usage);
	return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
