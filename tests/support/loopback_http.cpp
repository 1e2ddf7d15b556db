/*
 * Small blocking socket helpers for 127.0.0.1. httpGet() sends one request and gathers the reply
 * in two phases, head and then body, under one deadline; a refused connection, a timeout or an
 * early close shows in the fields of the answer instead of an exception. The other functions find
 * or probe a port, pick a header out of a reply's head, and make credentials for a request.
 */
#include "support/loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <stdexcept>

using Clock = std::chrono::steady_clock;

namespace
{
sockaddr_in loopback(int port)
{
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_port = htons(static_cast<uint16_t>(port));
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	return address;
}

// Gives -1 when the connection fails, which callers take as nobody listening; only a failure to
// make the socket throws. The caller closes the descriptor.
int connectTo(int port)
{
	const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (fd < 0)
		throw std::runtime_error("socket failed");
	const sockaddr_in address = loopback(port);
	if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
	{
		close(fd);
		return -1;
	}
	return fd;
}

std::string lower(std::string s)
{
	// The unsigned char parameter matters: tolower is undefined for negative values, which bytes
	// above 0x7F would be as plain char.
	std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
	return s;
}
} // namespace

HttpAnswer httpGet(int port, const std::string& path, size_t bodyBytes, const std::string& headers,
                   std::chrono::milliseconds bound)
{
	const size_t headLimit = 64 * 1024;
	const Clock::time_point deadline = Clock::now() + bound;
	HttpAnswer answer;
	const int fd = connectTo(port);
	if (fd < 0)
		return answer;
	// The last "\r\n" is the blank line that ends the request, hence each line in `headers` must
	// bring its own line end.
	const std::string request =
	    "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + headers + "\r\n";
	send(fd, request.data(), request.size(), MSG_NOSIGNAL);
	std::string data;
	for (;;)
	{
		// The limit depends on the phase: bodyBytes once the head is complete, headLimit before.
		// With bodyBytes 0 the loop stops right after the head.
		if (answer.headComplete ? answer.body.size() >= bodyBytes : data.size() >= headLimit)
			break;
		const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
		pollfd p{fd, POLLIN, 0};
		if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
			break;
		char chunk[16384];
		// Asking for no more than the remaining room keeps body and head within their limits
		// without trimming later.
		const size_t want = answer.headComplete ? std::min(sizeof chunk, bodyBytes - answer.body.size())
		                                        : std::min(sizeof chunk, headLimit - data.size());
		const ssize_t n = recv(fd, chunk, want, 0);
		if (n < 0 && errno == EINTR)
			continue;
		// A connection reset counts as closed, just like an orderly end.
		if (n <= 0)
		{
			answer.closed = true;
			break;
		}
		if (answer.headComplete)
		{
			answer.body.append(chunk, static_cast<size_t>(n));
			continue;
		}
		data.append(chunk, static_cast<size_t>(n));
		// All the data so far is searched, since the blank line may be split between two reads.
		const size_t end = data.find("\r\n\r\n");
		if (end != std::string::npos)
		{
			answer.headComplete = true;
			// The head keeps its last line end and loses the blank line: for "A: 1\r\n\r\nxy", end
			// is 4, the head is the first 6 bytes and the body starts at 8. Body bytes that came
			// in the same read are kept.
			answer.head = data.substr(0, end + 2);
			answer.body = data.substr(end + 4, bodyBytes);
		}
	}
	close(fd);
	if (!answer.headComplete)
		answer.head = data;
	// The number after the first space is the status; without a space it stays 0.
	const size_t space = answer.head.find(' ');
	if (space != std::string::npos)
		answer.status = std::atoi(answer.head.c_str() + space + 1);
	return answer;
}

std::string headerValue(const std::string& head, const std::string& name)
{
	// The leading line break ties the name to the start of a line, so "type" does not match inside
	// "Content-Type". Lowering keeps the length, so positions in `low` also hold in `head`.
	const std::string key = "\r\n" + lower(name) + ":";
	const std::string low = lower(head);
	const size_t at = low.find(key);
	if (at == std::string::npos)
		return "";
	size_t start = at + key.size();
	while (start < head.size() && head[start] == ' ')
		++start;
	const size_t end = head.find("\r\n", start);
	return head.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

int freeLoopbackPort()
{
	const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	// Port 0 lets the kernel choose; getsockname then tells which port it was. Closing the socket
	// frees the port for the caller's server, but does not reserve it.
	sockaddr_in address = loopback(0);
	socklen_t size = sizeof address;
	if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
	    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
		throw std::runtime_error("no free loopback port");
	close(fd);
	return ntohs(address.sin_port);
}

std::string basicAuthorization(const std::string& user, const std::string& password)
{
	static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
	const std::string in = user + ":" + password;
	std::string out;
	for (size_t i = 0; i < in.size(); i += 3)
	{
		// Three bytes make four letters of six bits; a short last group is filled with zero bits
		// and "=". "a:b" gives "YTpi" and "a:" gives "YTo=".
		const size_t n = std::min<size_t>(3, in.size() - i);
		uint32_t v = 0;
		for (size_t k = 0; k < 3; ++k)
			v = v << 8 | (k < n ? static_cast<unsigned char>(in[i + k]) : 0);
		for (size_t k = 0; k < 4; ++k)
			out += k <= n ? table[(v >> (18 - 6 * k)) & 63] : '=';
	}
	return "Authorization: Basic " + out + "\r\n";
}

std::string randomHex(size_t bytes)
{
	std::ifstream random("/dev/urandom", std::ios::binary);
	std::string hex;
	static const char digits[] = "0123456789abcdef";
	for (size_t i = 0; i < bytes; ++i)
	{
		// get() is negative at the end of the file and also when it could not be opened. A byte
		// becomes two digits, so 16 bytes give 32 characters.
		const int c = random.get();
		if (c < 0)
			throw std::runtime_error("no /dev/urandom");
		hex += digits[c >> 4];
		hex += digits[c & 15];
	}
	return hex;
}

// The probe is a real connection, closed without sending anything.
bool loopbackListening(int port)
{
	const int fd = connectTo(port);
	if (fd < 0)
		return false;
	close(fd);
	return true;
}
