#pragma once
// An HTTPS server on the loopback with a certificate of its own that nobody
// trusts (made anew for each server, for 127.0.0.1): a client that verifies
// servers must refuse it, unless told to trust certificate(). It is
// `openssl s_server` serving the files added, each with its own headers.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "support/child.h"
#include "support/tempdir.h"

class TlsServer
{
public:
	// Starts the server; returns once it accepts connections.
	TlsServer();
	// Ends the server by its process id.
	~TlsServer();
	TlsServer(const TlsServer&) = delete;
	TlsServer& operator=(const TlsServer&) = delete;

	int port() const { return listenPort; }
	// "https://127.0.0.1:PORT" + path.
	std::string url(const std::string& path) const;
	// The server's certificate (PEM), the only one that vouches for it.
	std::string certificate() const { return dir / "cert.pem"; }
	// Serves `bytes` at `path` (one level, e.g. "/radio.mp3") with `contentType`.
	void addFile(const std::string& path, const std::string& bytes, const std::string& contentType);

private:
	bool start(int port);
	void stop();

	TempDir dir;
	int listenPort = 0;
	std::unique_ptr<Child> server;
	std::unique_ptr<Pipe> output;
	std::thread drain;
};
