// Runs one decoding loop over a file into a memory sink, for callgrind to count:
//   decode_cost player|floor FILE    the player's decoder or the bare floor loop
//   decode_cost null FILE            opens the file and the sink only, the cost
//                                    to take off the other two
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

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
		std::fprintf(stderr, "usage: %s player|floor|null FILE\n", argv[0]);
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
		std::fprintf(stderr, "%s: unknown mode %s\n", argv[0], argv[1]);
		return 2;
	}
	return 0;
}
