#include "support/tls_server.h"

#include <unistd.h>

#include <stdexcept>

#include "support/loopback_http.h"

using Clock = std::chrono::steady_clock;

TlsServer::TlsServer()
{
	const std::string log = dir / "req.log";
	const auto request = startLogged({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
	                                  "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", dir / "key.pem", "-out",
	                                  dir / "cert.pem", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
	                                  "subjectAltName=IP:127.0.0.1"},
	                                 log);
	if (!request->waitEnd(std::chrono::minutes(1)) || request->status() != 0)
		throw std::runtime_error("openssl req failed: " + readFile(log));
	dir.mkdir("www");
	// The free port may be taken by someone else before the server binds it:
	// then again with another.
	for (int attempt = 0; attempt < 5; ++attempt)
		if (start(freeLoopbackPort()))
			return;
	throw std::runtime_error("openssl s_server did not start");
}

bool TlsServer::start(int port)
{
	listenPort = port;
	output = std::make_unique<Pipe>();
	server = std::make_unique<Child>(
	    std::vector<std::string>{"openssl", "s_server", "-4", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
	                             dir / "cert.pem", "-key", dir / "key.pem", "-HTTP"},
	    -1, output->write, output->write, dir / "www");
	output->closeWrite();
	// It says ACCEPT once it listens; what it prints later is read and dropped
	// so that it never waits on a full pipe.
	LineReader lines(output->read);
	bool ready = false;
	const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
	while (const auto line = lines.next(deadline))
	{
		if (*line == "ACCEPT")
		{
			ready = true;
			break;
		}
	}
	if (!ready)
	{
		stop();
		return false;
	}
	const int fd = output->read;
	drain = std::thread([fd] {
		char junk[4096];
		while (read(fd, junk, sizeof junk) > 0)
		{
		}
	});
	return true;
}

void TlsServer::stop()
{
	if (server)
		server->stop();
	// Its end closes the pipe: the drain ends.
	if (drain.joinable())
		drain.join();
	output.reset();
}

TlsServer::~TlsServer() { stop(); }

std::string TlsServer::url(const std::string& path) const
{
	return "https://127.0.0.1:" + std::to_string(listenPort) + path;
}

void TlsServer::addFile(const std::string& path, const std::string& bytes, const std::string& contentType)
{
	dir.write("www" + path, "HTTP/1.0 200 OK\r\nContent-Type: " + contentType +
	                            "\r\nContent-Length: " + std::to_string(bytes.size()) + "\r\n\r\n" + bytes);
}
