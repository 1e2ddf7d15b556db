// Runs one decoding loop over a file into a memory sink, for callgrind to count:
//   decode_cost player|floor FILE    the player's decoder or the bare floor loop
//   decode_cost stream FILE          the player's decoder on the file served as a
//                                    live stream over HTTP on the loopback (a
//                                    thread of this process serves it), read
//                                    through the track source and libcurl
//   decode_cost null FILE            opens the file and the sink only, the cost
//                                    to take off the others
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "bench/players/floors.h"
#include "input/tracksource.h"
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

// Serves `path` once on the loopback as a live stream (no length); returns the port.
int serveOnce(const std::string& path, std::thread& server)
{
	const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t size = sizeof address;
	if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(listener, 1) != 0 ||
	    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
		return -1;
	server = std::thread([listener, path] {
		const int peer = accept(listener, nullptr, nullptr);
		close(listener);
		if (peer < 0)
			return;
		char request[4096];
		(void)!read(peer, request, sizeof request);
		const std::string head = std::string("HTTP/1.0 200 OK\r\nContent-Type: ") +
		                         (isOgg(path) ? "audio/ogg" : "audio/mpeg") + "\r\n\r\n";
		bool sent = send(peer, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size());
		FILE* in = std::fopen(path.c_str(), "r");
		char block[16384];
		size_t got = 0;
		while (sent && in && (got = std::fread(block, 1, sizeof block, in)) > 0)
			sent = send(peer, block, got, MSG_NOSIGNAL) == static_cast<ssize_t>(got);
		if (in)
			std::fclose(in);
		close(peer);
	});
	return ntohs(address.sin_port);
}

int runStream(const std::string& path)
{
	std::thread server;
	const int port = serveOnce(path, server);
	if (port < 0)
		return 1;
	const std::shared_ptr<TrackSource> source =
	    TrackSource::open("http://127.0.0.1:" + std::to_string(port) + "/" + (isOgg(path) ? "live.ogg" : "live.mp3"));
	const bool opened = source->opened();
	if (opened)
		runPlayer(path, source->file());
	source->stop();
	server.join();
	return opened ? 0 : 1;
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
		std::fprintf(stderr, "usage: %s player|floor|stream|null FILE\n", argv[0]);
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
	else if (mode == "stream")
	{
		std::fclose(file);
		return runStream(path);
	}
	else if (mode == "null")
		std::fclose(file);
	else
	{
		std::fprintf(stderr, "%s: unknown mode %s\n", argv[0], argv[1]);
		return 2;
	}
	return 0;
}
