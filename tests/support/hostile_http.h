#pragma once
// A small HTTP server on the loopback that misbehaves on purpose, for the
// stream tests: each path is one way a server can fail, stall or lie. It runs
// in threads of the test's process, answers HTTP/1.0 and closes each
// connection after its answer; every wait and loop of it is bounded in bytes
// and in time (holdLimit), and it stops by itself when destroyed.
//
// Paths (`audio` is the MP3 stream given to the constructor):
//   /file.mp3        the audio with its Content-Length (a file with a true length)
//   /404, /500       those error statuses
//   /redirect/N      302 to /redirect/N-1; /redirect/0 is /file.mp3
//   /redirect-loop   302 to itself, for ever
//   /to-file         302 to file:///etc/passwd
//   /to-ftp          302 to ftp://127.0.0.1:PORT/file.mp3
//   /endless-headers a status line, then header lines without end (at most
//                    1 MiB), never the blank line
//   /silent          reads the request, never answers
//   /hold            200 audio/mpeg, then no byte
//   /drip            200 audio/mpeg, then the audio one byte a second
//   /close-mid       the audio's Content-Length, half of it, then the connection closes
//   /stream-once     the audio without a length (a live stream), then closes
//   /html            200 text/html: a web page where audio was expected
//   /huge            Content-Length 10 GB (10737418240), 64 KiB of audio, then no byte
//   /icy             the audio again and again; to a request with
//                    "Icy-MetaData: 1", icy-name and icy-metaint, with a
//                    metadata block after every icyMetaint bytes: icyTitle(n)
//                    for the n-th title, each sent twice, then an empty block
//   /icy-long        as /icy, with every metadata block at the protocol's
//                    largest (4080 bytes) holding a StreamTitle of 4000 "A"s
//   /secret.mp3      the audio to a request with Basic credentials
//                    user:password() (see secretUrl()), else 401
// Paths added with addFile() serve their bytes with a Content-Length; every
// other path is a 404.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>

class HostileHttp
{
public:
	static constexpr size_t icyMetaint = 8192;
	static constexpr const char* icyName = "Hostile Test Radio";
	static constexpr const char* user = "listener";

	// holdLimit: the longest any connection is held open or fed.
	explicit HostileHttp(std::string audio, std::chrono::seconds holdLimit = std::chrono::seconds(120));
	~HostileHttp();
	HostileHttp(const HostileHttp&) = delete;
	HostileHttp& operator=(const HostileHttp&) = delete;

	int port() const { return listenPort; }
	// "http://127.0.0.1:PORT" + path.
	std::string url(const std::string& path) const;
	// The address of /secret.mp3 with the user and password in it.
	std::string secretUrl() const;
	const std::string& password() const { return secret; }
	// The StreamTitle of /icy's n-th title (n from 1).
	static std::string icyTitle(int n);

	// Serves `bytes` at `path` (e.g. "/radio" as application/ogg).
	void addFile(const std::string& path, std::string bytes, const std::string& contentType);

	// How often `path` (without its query) was asked for.
	int requests(const std::string& path) const;
	// Returns once `path` was asked for `count` times; throws after `bound`.
	void waitRequests(const std::string& path, int count,
	                  std::chrono::seconds bound = std::chrono::seconds(60)) const;

private:
	struct File
	{
		std::string bytes, type;
	};
	void acceptLoop();
	void serve(int fd);
	void icy(int fd, bool metadata, bool longBlocks);
	// Sends everything (false: the client left or the server stops).
	bool sendAll(int fd, const std::string& data);
	// Waits up to `ms` while the client stays (false: it left, or the server stops).
	bool hold(int fd, std::chrono::milliseconds ms);

	const std::string audio;
	const std::chrono::seconds holdLimit;
	std::string secret;
	int listenFd = -1;
	int listenPort = 0;
	int wake[2] = {-1, -1};
	std::atomic<bool> stopping{false};
	mutable std::mutex lock;
	mutable std::condition_variable asked;
	std::map<std::string, int> counts;
	std::map<std::string, File> files;
	struct Connection
	{
		int fd = -1;
		std::atomic<bool> done{false};
		std::thread thread;
	};
	std::list<Connection> connections;
	std::thread acceptor;
};
