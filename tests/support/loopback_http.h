#pragma once
// A plain HTTP/1.0 client for the tests' own servers on the loopback: what a
// server answered, read within bounds of size and time.
#include <chrono>
#include <cstddef>
#include <string>

struct HttpAnswer
{
	int status = 0;            // from the status line ("HTTP/1.0 200 OK", "ICY 200 OK")
	std::string head;          // the status line and the headers, as sent
	bool headComplete = false; // the blank line ending the headers came
	std::string body;          // at most the bytes asked for
	bool closed = false;       // the server closed the connection
};

// GET `path` from 127.0.0.1:`port` with `headers` (each line ending in
// "\r\n") added; reads the head (at most 64 KiB) and up to `bodyBytes` of the
// body, for at most `bound`.
HttpAnswer httpGet(int port, const std::string& path, size_t bodyBytes, const std::string& headers = "",
                   std::chrono::milliseconds bound = std::chrono::seconds(30));

// The value of header `name` in `head` (case-insensitive name), or "".
std::string headerValue(const std::string& head, const std::string& name);

// A TCP port on 127.0.0.1 that nothing listened on a moment ago.
int freeLoopbackPort();

// The request header line ("Authorization: Basic ...\r\n") of user:password.
std::string basicAuthorization(const std::string& user, const std::string& password);

// `bytes` random bytes in hex: the passwords of the tests' servers.
std::string randomHex(size_t bytes);

// Whether something accepts connections on 127.0.0.1:`port`.
bool loopbackListening(int port);
