#include "paced_sound.h"

#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <sstream>

PacedSound::PacedSound(double bytesPerSecond)
{
	std::ostringstream command;
	command << PACE_SINK << ' ' << (dir / "streams") << ' ' << bytesPerSecond;
	dir.write(".asoundrc", "pcm.!default {\n type file\n slave.pcm \"null\"\n file \"|" + command.str() +
	                           "\"\n format \"raw\"\n}\n");
}

std::vector<SinkStream> PacedSound::streams() const
{
	std::vector<SinkStream> all;
	std::ifstream in(dir / "streams");
	SinkStream s;
	long cpuUs;
	while (in >> s.firstNs >> s.lastNs >> s.bytes >> cpuUs)
	{
		s.sinkCpuSeconds = cpuUs / 1e6;
		if (s.bytes > 0)
			all.push_back(s);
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
