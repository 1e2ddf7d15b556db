// Runs one decoding loop over a file into a memory sink, for callgrind to count:
//   decode_cost player|floor FILE    the player's decoder or the bare floor loop
//   decode_cost null FILE            opens the file and the sink only, the cost
//                                    to take off the other two
//   decode_cost rss FILE             the player's decoder on a thread, printing
//                                    the smallest and largest VmRSS seen after
//                                    its first second
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "bench/players/floors.h"
#include "mp3play/mp3play.h"
#include "oggplay/oggplay.h"

namespace
{
int sink = -1;

bool isOgg(const std::string& path)
{
	return path.size() > 4 && path.compare(path.size() - 4, 4, ".ogg") == 0;
}

void runPlayer(const std::string& path, FILE* file)
{
	if (isOgg(path))
	{
		Vorbisplay* p = Vorbisplay::getInstance();
		p->running = true;
		p->stopped = 0;
		p->OggAudioDecoder(file, sink);
		return;
	}
	CMP3Player* p = CMP3Player::getInstance();
	p->sourceName = "mp3play";
	p->running = true;
	p->MpegAudioDecoder(file, sink);
	std::fclose(file);
}

long residentKb()
{
	std::ifstream status("/proc/self/status");
	std::string line;
	while (std::getline(status, line))
		if (line.rfind("VmRSS:", 0) == 0)
			return std::stol(line.substr(6));
	return -1;
}
} // namespace

// The sink takes every OSS request, as a sound device would.
extern "C" int ioctl(int fd, unsigned long request, ...)
{
	if (fd == sink)
		return 0;
	errno = ENOTTY;
	return -1;
}

int main(int argc, char** argv)
{
	if (argc != 3)
	{
		std::fprintf(stderr, "usage: %s player|floor|null|rss FILE\n", argv[0]);
		return 2;
	}
	const std::string mode = argv[1], path = argv[2];
	FILE* file = std::fopen(path.c_str(), "r");
	sink = memfd_create("sink", 0);
	if (!file || sink < 0)
		return 1;
	if (mode == "floor")
	{
		if (isOgg(path))
			tremorFloor(file, sink);
		else
		{
			madFloor(file, sink);
			std::fclose(file);
		}
	}
	else if (mode == "player")
		runPlayer(path, file);
	else if (mode == "null")
		std::fclose(file);
	else
	{
		// The sink would grow with the track; keep rewinding it.
		std::atomic<bool> done{false};
		std::thread decoder([&] {
			runPlayer(path, file);
			done = true;
		});
		long low = -1, high = -1;
		const auto start = std::chrono::steady_clock::now();
		while (!done)
		{
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
			ftruncate(sink, 0);
			lseek(sink, 0, SEEK_SET);
			if (std::chrono::steady_clock::now() - start < std::chrono::seconds(1))
				continue;
			const long kb = residentKb();
			low = low < 0 || kb < low ? kb : low;
			high = kb > high ? kb : high;
		}
		decoder.join();
		std::printf("VmRSS while decoding: %ld..%ld kB\n", low, high);
	}
	return 0;
}
