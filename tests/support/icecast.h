#pragma once
// A real Icecast 2 station on the loopback for the stream tests: Debian's
// icecast2 started on a free port with a configuration of its own in a
// temporary folder (as root it drops to nobody/nogroup), its mounts fed by a
// real source client (ffmpeg's icecast output) at the pace of the sound.
//
//   IcecastServer station;
//   station.feed("/live.mp3", track, "audio/mpeg");        // returns once live
//   play(station.url("/live.mp3"));
//   compare(capture, referenceDecode(station.sent("/live.mp3")));
//
// Passwords are made anew for every server and never appear in a message.
#include <map>
#include <memory>
#include <string>

#include "support/child.h"
#include "support/tempdir.h"

class IcecastServer
{
public:
	enum class Feed
	{
		Loop, // the file again and again, until stopFeed() or the end of the server
		Once  // the file once: then the source leaves and the mount ends
	};

	// Starts the server; returns once it answers on its port.
	IcecastServer();
	// Ends the source clients and the server (by their process ids).
	~IcecastServer();
	IcecastServer(const IcecastServer&) = delete;
	IcecastServer& operator=(const IcecastServer&) = delete;

	int port() const { return listenPort; }
	// "http://127.0.0.1:PORT" + mount.
	std::string url(const std::string& mount) const;

	// Feeds `mount` (e.g. "/live.mp3" or "/radio", no extension needed) with
	// the audio of `file` at its own pace: contentType "audio/mpeg" for an MP3
	// file, "application/ogg" or "audio/ogg" for Ogg Vorbis. `name` is the
	// station's name (icy-name). Returns once the mount is live.
	void feed(const std::string& mount, const std::string& file, const std::string& contentType,
	          Feed mode = Feed::Loop, const std::string& name = "");
	// The bytes the source sends for `mount` on each pass (the audio of the
	// fed file without its tags), for an independent decoder.
	std::string sent(const std::string& mount) const;
	// Sets the current "Artist - Title" of an MP3 mount, as a station's
	// software does (Ogg mounts take theirs from the stream's comments).
	void setTitle(const std::string& mount, const std::string& title);
	// Ends the source client of `mount`: the mount and its listeners' streams end.
	void stopFeed(const std::string& mount);
	// Whether `mount` is live (listed in the server's status).
	bool live(const std::string& mount) const;
	// The number of listeners of `mount` (-1: not live).
	int listeners(const std::string& mount) const;
	// Returns once `mount` has `count` listeners (-1: once it is gone).
	void waitListeners(const std::string& mount, int count) const;

	// The server's error log, passwords removed (for failure messages).
	std::string log() const;

private:
	std::string hidden(std::string text) const;
	std::string start(int port);

	TempDir dir;
	std::string sourcePassword, adminPassword;
	int listenPort = 0;
	std::unique_ptr<Child> server;
	struct Source
	{
		std::string sent;
		std::unique_ptr<Child> client;
		std::string log;
	};
	std::map<std::string, Source> sources;
	int feeds = 0;
};
