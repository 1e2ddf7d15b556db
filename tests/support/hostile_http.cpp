/*
 * Serves prepared HTTP answers, sound and broken, from one accepting thread and one further thread
 * for each connection. The constructor binds a loopback port and starts acceptLoop(), which passes
 * each socket to serve(); that reads one request, counts its path and picks the answer by it. Slow
 * answers run through sendAll() and hold(), which both give up once `stopping` is set. `lock`
 * guards the counts, the added files and the growing list of connections. Shutdown has a fixed
 * order: stop the acceptor, wake the connection threads, join them, then close the sockets.
 */
#include "support/hostile_http.h"

#include "support/loopback_http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>

using Clock = std::chrono::steady_clock;

namespace
{
// At most this many connections at once; more are closed unanswered.
constexpr size_t maxConnections = 64;

std::string lower(std::string s)
{
	// The lambda takes unsigned char because std::tolower is undefined for the negative values
	// that bytes above 127 have in a signed char.
	std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
	return s;
}

std::string head(const std::string& status, const std::string& fields)
{
	// `fields` must be whole lines, each with its own CRLF, since the closing lines are appended
	// directly. An answer without a length ends where the connection closes, which /stream-once
	// relies on.
	return "HTTP/1.0 " + status + "\r\n" + fields + "Connection: close\r\n\r\n";
}

std::string audioHead(const std::string& fields = "") { return head("200 OK", "Content-Type: audio/mpeg\r\n" + fields); }

std::string length(unsigned long long bytes) { return "Content-Length: " + std::to_string(bytes) + "\r\n"; }
} // namespace

HostileHttp::HostileHttp(std::string audioBytes, std::chrono::seconds holdLimit)
    : audio(std::move(audioBytes)), holdLimit(holdLimit)
{
	// An empty stream would make the `% audio.size()` in serve() and icy() divide by zero, and
	// half of a single byte would leave /close-mid nothing to send.
	if (audio.size() < 2)
		throw std::invalid_argument("HostileHttp needs an audio stream");
	secret = randomHex(12);
	listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t size = sizeof address;
	// The port was left at 0, so bind() takes a free one and getsockname() reads back which; the
	// calls depend on each other and stop at the first that fails.
	if (listenFd < 0 || bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
	    listen(listenFd, 16) != 0 || getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
	    pipe2(wake, O_CLOEXEC) != 0)
		throw std::runtime_error("HostileHttp: cannot listen on the loopback");
	listenPort = ntohs(address.sin_port);
	// Started last, because the thread uses the listening socket and the wake pipe at once.
	acceptor = std::thread([this] { acceptLoop(); });
}

HostileHttp::~HostileHttp()
{
	// Set before the byte is written: the acceptor looks at it as soon as its poll returns.
	stopping = true;
	asked.notify_all();
	const char byte = 0;
	(void)!write(wake[1], &byte, 1);
	// With the acceptor gone no connection is added or reaped any more, so the list can be walked
	// below without the lock.
	acceptor.join();
	{
		std::lock_guard<std::mutex> guard(lock);
		// shutdown() wakes a thread blocked on its socket but keeps the descriptor number taken,
		// so it cannot be given to another file while serve() still uses it.
		for (Connection& c : connections)
			shutdown(c.fd, SHUT_RDWR);
	}
	// Joined without the lock: a thread still in serve() may need it to count its request, and
	// would otherwise never end.
	for (Connection& c : connections)
	{
		c.thread.join();
		close(c.fd);
	}
	close(listenFd);
	close(wake[0]);
	close(wake[1]);
}

std::string HostileHttp::url(const std::string& path) const
{
	return "http://127.0.0.1:" + std::to_string(listenPort) + path;
}

std::string HostileHttp::secretUrl() const
{
	return std::string("http://") + user + ":" + secret + "@127.0.0.1:" + std::to_string(listenPort) + "/secret.mp3";
}

std::string HostileHttp::icyTitle(int n)
{
	return "Artist " + std::to_string(n) + " - Title " + std::to_string(n);
}

void HostileHttp::addFile(const std::string& path, std::string bytes, const std::string& contentType)
{
	std::lock_guard<std::mutex> guard(lock);
	// Replaces what was added at this path before. serve() looks here first, so an added file also
	// wins over a built-in path.
	files[path] = {std::move(bytes), contentType};
}

int HostileHttp::requests(const std::string& path) const
{
	std::lock_guard<std::mutex> guard(lock);
	const auto found = counts.find(path);
	return found == counts.end() ? 0 : found->second;
}

void HostileHttp::waitRequests(const std::string& path, int count, std::chrono::seconds bound) const
{
	std::unique_lock<std::mutex> guard(lock);
	// The condition is tested before the first wait, so requests that came earlier count too, and
	// more than `count` is enough.
	if (!asked.wait_for(guard, bound, [&] {
		    const auto found = counts.find(path);
		    return found != counts.end() && found->second >= count;
	    }))
		throw std::runtime_error("HostileHttp: " + path + " was not asked for " + std::to_string(count) +
		                         " times in " + std::to_string(bound.count()) + " s");
}

void HostileHttp::acceptLoop()
{
	while (!stopping)
	{
		// The second entry is the destructor's pipe, the only thing that ends this endless wait
		// when no client comes.
		pollfd fds[2] = {{listenFd, POLLIN, 0}, {wake[0], POLLIN, 0}};
		if (poll(fds, 2, -1) < 0 && errno != EINTR)
			return;
		if (stopping)
			return;
		if (!(fds[0].revents & POLLIN))
			continue;
		const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
		if (fd < 0)
			continue;
		std::lock_guard<std::mutex> guard(lock);
		// Finished connections are reaped here, so that their number stays bounded.
		for (auto c = connections.begin(); c != connections.end();)
		{
			if (!c->done)
			{
				++c;
				continue;
			}
			// `done` is the last thing a connection's thread sets, so this join hardly waits.
			c->thread.join();
			close(c->fd);
			c = connections.erase(c);
		}
		if (connections.size() >= maxConnections)
		{
			close(fd);
			continue;
		}
		// A client that reads nothing cannot hold a send past the limit.
		const timeval limit{static_cast<time_t>(holdLimit.count()), 0};
		// A send that times out fails, and sendAll() then reports the client as gone.
		setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
		// The thread keeps a reference to its entry, which stays valid because a std::list does
		// not move its elements when others come or go.
		Connection& c = connections.emplace_back();
		c.fd = fd;
		c.thread = std::thread([this, &c] {
			serve(c.fd);
			// Shows the client the end at once; the descriptor itself is closed after the join,
			// here in the accept loop or in the destructor.
			shutdown(c.fd, SHUT_RDWR);
			c.done = true;
		});
	}
}

bool HostileHttp::sendAll(int fd, const std::string& data)
{
	size_t sent = 0;
	while (sent < data.size() && !stopping)
	{
		// A send may take only a part, hence the loop. MSG_NOSIGNAL makes a departed client an
		// error instead of a SIGPIPE that would end the test's process.
		const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return false;
		sent += static_cast<size_t>(n);
	}
	return sent == data.size();
}

bool HostileHttp::hold(int fd, std::chrono::milliseconds ms)
{
	// Fixed once, so that data arriving during the hold does not lengthen it.
	const Clock::time_point deadline = Clock::now() + ms;
	while (!stopping)
	{
		const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
		if (left.count() <= 0)
			return true;
		pollfd p{fd, POLLIN | POLLRDHUP, 0};
		const int ready = poll(&p, 1, static_cast<int>(left.count()));
		if (ready < 0 && errno != EINTR)
			return false;
		if (ready > 0)
		{
			// What the client sends meanwhile is read and dropped; its end ends the hold.
			char junk[4096];
			// The hang-up flags are tested first; recv() runs only when poll() has reported
			// something to read, so it does not block past the deadline.
			if (p.revents & (POLLRDHUP | POLLHUP | POLLERR) || recv(fd, junk, sizeof junk, 0) <= 0)
				return false;
		}
	}
	return false;
}

void HostileHttp::serve(int fd)
{
	// The request: at most 16 KiB, within 10 s.
	std::string request;
	const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
	while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384 && !stopping)
	{
		const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
		pollfd p{fd, POLLIN, 0};
		if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
			return;
		char chunk[4096];
		// Caps the request at exactly 16384 bytes: with 16000 read, at most 384 more are taken.
		const ssize_t n = recv(fd, chunk, std::min(sizeof chunk, 16384 - request.size()), 0);
		if (n <= 0)
			return;
		request.append(chunk, static_cast<size_t>(n));
	}
	const size_t space = request.find(' ');
	// For "GET /icy?x=1 HTTP/1.0" the space is at 3 and the search stops at the "?", which leaves
	// "/icy". Without a space the start wraps to 0, and the next test rejects the request.
	const size_t pathEnd = request.find_first_of(" ?\r", space + 1);
	if (space == std::string::npos || pathEnd == std::string::npos)
		return;
	const std::string path = request.substr(space + 1, pathEnd - space - 1);
	const std::string fields = lower(request);
	File file;
	bool known = false;
	{
		// The file is copied out under the lock, so a slow client does not block the other
		// connections while it is sent. The request is counted before its answer starts.
		std::lock_guard<std::mutex> guard(lock);
		++counts[path];
		const auto found = files.find(path);
		if (found != files.end())
		{
			file = found->second;
			known = true;
		}
	}
	asked.notify_all();
	const std::chrono::milliseconds limit = holdLimit;

	if (known)
		sendAll(fd, head("200 OK", "Content-Type: " + file.type + "\r\n" + length(file.bytes.size())) + file.bytes);
	else if (path == "/file.mp3" || path == "/redirect/0")
		sendAll(fd, audioHead(length(audio.size())) + audio);
	else if (path == "/500")
		sendAll(fd, head("500 Internal Server Error", "Content-Type: text/plain\r\n") + "failed\n");
	else if (path.rfind("/redirect/", 0) == 0)
	{
		// Skips the 10 characters of "/redirect/". "/redirect/3" leads to 2, and text that is no
		// number counts as 0, so the chain ends at /redirect/0, which was matched above.
		const int n = std::atoi(path.c_str() + 10);
		sendAll(fd, head("302 Found", "Location: /redirect/" + std::to_string(n > 0 ? n - 1 : 0) + "\r\n"));
	}
	else if (path == "/redirect-loop")
		sendAll(fd, head("302 Found", "Location: /redirect-loop\r\n"));
	else if (path == "/to-file")
		sendAll(fd, head("302 Found", "Location: file:///etc/passwd\r\n"));
	else if (path == "/to-ftp")
		sendAll(fd, head("302 Found", "Location: ftp://127.0.0.1:" + std::to_string(listenPort) + "/file.mp3\r\n"));
	else if (path == "/endless-headers")
	{
		std::string sent = "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n";
		for (int n = 0; sent.size() < (1 << 20); ++n)
			sent += "X-Filler-" + std::to_string(n) + ": " + std::string(64, 'x') + "\r\n";
		if (sendAll(fd, sent))
			hold(fd, limit);
	}
	else if (path == "/silent")
		hold(fd, limit);
	else if (path == "/hold")
	{
		if (sendAll(fd, audioHead()))
			hold(fd, limit);
	}
	else if (path == "/drip")
	{
		if (!sendAll(fd, audioHead()))
			return;
		const Clock::time_point end = Clock::now() + holdLimit;
		// hold() both sets the pace and notices a client that leaves; the index wraps to the start
		// of the audio.
		for (size_t i = 0; Clock::now() < end; ++i)
			if (!sendAll(fd, audio.substr(i % audio.size(), 1)) || !hold(fd, std::chrono::seconds(1)))
				return;
	}
	else if (path == "/close-mid")
		sendAll(fd, audioHead(length(audio.size())) + audio.substr(0, audio.size() / 2));
	else if (path == "/stream-once")
		sendAll(fd, audioHead() + audio);
	else if (path == "/html")
		sendAll(fd, head("200 OK", "Content-Type: text/html; charset=utf-8\r\n") +
		                "<!DOCTYPE html>\n<html><head><title>Not audio</title></head><body><p>" +
		                std::string(8000, '.') + "</p></body></html>\n");
	else if (path == "/huge")
	{
		if (sendAll(fd, audioHead(length(10737418240ULL)) + audio.substr(0, 65536)))
			hold(fd, limit);
	}
	else if (path == "/icy" || path == "/icy-long")
		icy(fd, fields.find("\r\nicy-metadata: 1") != std::string::npos, path == "/icy-long");
	else if (path == "/secret.mp3")
	{
		// Searched in the request as it came, not in the lowered `fields`, because Base64
		// credentials depend on case.
		if (request.find("\r\n" + basicAuthorization(user, secret)) !=
		    std::string::npos)
			sendAll(fd, audioHead(length(audio.size())) + audio);
		else
			sendAll(fd, head("401 Unauthorized", "WWW-Authenticate: Basic realm=\"test\"\r\n"));
	}
	else
		sendAll(fd, head("404 Not Found", "Content-Type: text/html\r\n") + "<html>not found</html>\n");
}

void HostileHttp::icy(int fd, bool metadata, bool longBlocks)
{
	std::string fields = std::string("icy-name: ") + icyName + "\r\n";
	// Announced only on request: a client that did not ask would take the metadata blocks for
	// audio.
	if (metadata)
		fields += "icy-metaint: " + std::to_string(icyMetaint) + "\r\n";
	if (!sendAll(fd, audioHead(fields)))
		return;
	// The audio again and again, within the time limit and 256 MiB.
	const Clock::time_point end = Clock::now() + holdLimit;
	size_t at = 0;
	// 256 MiB in pieces of 8192 bytes makes at most 32768 blocks.
	for (int block = 0; block < (256 << 20) / static_cast<int>(icyMetaint) && Clock::now() < end; ++block)
	{
		std::string chunk;
		while (chunk.size() < icyMetaint)
		{
			// `at` carries over from block to block, so the sound has no gap. With 100000 bytes of
			// audio the 13th block starts at 98304, takes the last 1696 bytes and then 6496 from
			// the start.
			const size_t n = std::min(icyMetaint - chunk.size(), audio.size() - at);
			chunk += audio.substr(at, n);
			at = (at + n) % audio.size();
		}
		if (metadata)
		{
			// Each title twice, then an empty block (the title unchanged), as stations do.
			std::string text;
			if (longBlocks)
				text = "StreamTitle='" + std::string(4000, 'A') + "';StreamUrl='';";
			else if (block % 3 != 2)
				text = "StreamTitle='" + icyTitle(block / 3 + 1) + "';";
			// The length byte counts units of 16 bytes, rounded up: the 33 characters of title 1
			// need 3 units, padded with zeros to 48 bytes. An empty text gives a lone zero byte.
			// The long text has 4028 characters and fits in 255 units.
			const size_t units = longBlocks ? 255 : (text.size() + 15) / 16;
			text.resize(units * 16, '\0');
			chunk += static_cast<char>(units);
			chunk += text;
		}
		if (!sendAll(fd, chunk))
			return;
	}
}
