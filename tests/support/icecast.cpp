/*
 * Runs a real icecast2 on the loopback and feeds its mounts with ffmpeg. The constructor tries
 * free ports until start(), which writes the configuration and launches the server, sees the
 * status page answer. feed() first copies the audio into a file, then streams that file to a mount
 * and waits until the status lists it; listeners(), live() and waitListeners() read the same page.
 * The logs of the server and its sources go through hidden() before they enter an exception, so
 * that the passwords stay out of test output. The sources are stopped before the server.
 */
#include "support/icecast.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <thread>

#include "support/loopback_http.h"

using Clock = std::chrono::steady_clock;

namespace
{
std::string urlEncode(const std::string& text)
{
	std::string out;
	// Unsigned, so that the shift below gives an index from 0 to 15 for bytes above 127 as well:
	// the bytes C3 B6 become "%C3%B6". An "&" in a title becomes "%26" and does not start another
	// parameter.
	for (unsigned char c : text)
	{
		if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~')
			out += static_cast<char>(c);
		else
		{
			static const char digits[] = "0123456789ABCDEF";
			out += '%';
			out += digits[c >> 4];
			out += digits[c & 15];
		}
	}
	return out;
}

void run(const std::vector<std::string>& argv, const std::string& what, const std::string& logPath)
{
	const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	Child child(argv, -1, log, log);
	close(log);
	// The exit status is asked for only after the program has ended within two minutes; in both
	// cases of failure its log becomes the message.
	if (!child.waitEnd(std::chrono::minutes(2)) || child.status() != 0)
		throw std::runtime_error(what + " failed: " + readFile(logPath));
}

bool isOgg(const std::string& contentType) { return contentType.find("ogg") != std::string::npos; }
} // namespace

IcecastServer::IcecastServer() : sourcePassword(randomHex(12)), adminPassword(randomHex(12))
{
	// Must exist before the server starts, as the configuration names it as the log directory.
	dir.mkdir("log");
	if (geteuid() == 0)
	{
		// The server drops root for nobody, who writes its logs and pid file here.
		const passwd* nobody = getpwnam("nobody");
		const group* nogroup = getgrnam("nogroup");
		if (!nobody || !nogroup)
			throw std::runtime_error("no user nobody or group nogroup for the server to run as");
		// Both are handed over: the pid file goes into the directory itself, the logs into its
		// subdirectory.
		chown(dir.path().c_str(), nobody->pw_uid, nogroup->gr_gid);
		chown((dir / "log").c_str(), nobody->pw_uid, nogroup->gr_gid);
	}
	// The free port may be taken by someone else before the server binds it:
	// then again with another.
	std::string failure;
	for (int attempt = 0; attempt < 5; ++attempt)
	{
		failure = start(freeLoopbackPort());
		// An empty text means the server is up. Otherwise it says why not, and only the last
		// attempt's reason is kept for the exception.
		if (failure.empty())
			return;
	}
	throw std::runtime_error("icecast2 did not start: " + failure);
}

std::string IcecastServer::start(int port)
{
	listenPort = port;
	std::string owner;
	// Only root can change to another user, so the element is left out for everyone else.
	if (geteuid() == 0)
		owner = "<changeowner><user>nobody</user><group>nogroup</group></changeowner>";
	// Written anew for each attempt, since the port is part of it. With burst-on-connect a new
	// listener at once receives up to 65535 bytes already queued, so it may hear sound sent before
	// it joined; a source that sends nothing for 10 s is dropped.
	const std::string config = dir.write("icecast.xml",
	    "<icecast>\n"
	    "<location>test</location><admin>test@localhost</admin>\n"
	    "<limits><clients>32</clients><sources>8</sources><queue-size>524288</queue-size>"
	    "<client-timeout>30</client-timeout><header-timeout>15</header-timeout>"
	    "<source-timeout>10</source-timeout><burst-on-connect>1</burst-on-connect>"
	    "<burst-size>65535</burst-size></limits>\n"
	    "<authentication><source-password>" + sourcePassword + "</source-password>"
	    "<relay-password>" + randomHex(12) + "</relay-password>"
	    "<admin-user>admin</admin-user><admin-password>" + adminPassword + "</admin-password></authentication>\n"
	    "<hostname>127.0.0.1</hostname>\n"
	    "<listen-socket><port>" + std::to_string(port) + "</port><bind-address>127.0.0.1</bind-address></listen-socket>\n"
	    "<fileserve>1</fileserve>\n"
	    "<paths><basedir>/usr/share/icecast2</basedir><logdir>" + dir.path() + "/log</logdir>"
	    "<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot>"
	    "<pidfile>" + dir.path() + "/icecast.pid</pidfile></paths>\n"
	    "<logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>3</loglevel>"
	    "<logsize>10000</logsize></logging>\n"
	    "<security><chroot>0</chroot>" + owner + "</security>\n"
	    "</icecast>\n");
	const std::string out = dir / "icecast.out";
	const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	server = std::make_unique<Child>(std::vector<std::string>{"icecast2", "-c", config}, -1, outFd, outFd);
	close(outFd);
	// Up: it answers its status page. Looked at every 10 ms, for at most 30 s.
	const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
	while (Clock::now() < deadline)
	{
		// Looked at before the port: if the server ended because the port was taken, another
		// program may be answering there.
		if (server->ended())
			return "status " + std::to_string(server->status()) + ": " + hidden(readFile(out)) + log();
		// An open port alone is not enough; "icestats" in the answer shows that it is icecast's
		// own status page.
		if (loopbackListening(port) &&
		    httpGet(port, "/status-json.xsl", 65536).body.find("\"icestats\"") != std::string::npos)
			return "";
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	// Stopped here so that a server that never answered does not stay behind when the next attempt
	// starts.
	server->stop();
	return "not answering on port " + std::to_string(port) + " after 30 s: " + log();
}

IcecastServer::~IcecastServer()
{
	for (auto& source : sources)
		source.second.client->stop();
	if (server)
		server->stop();
}

std::string IcecastServer::url(const std::string& mount) const
{
	return "http://127.0.0.1:" + std::to_string(listenPort) + mount;
}

void IcecastServer::feed(const std::string& mount, const std::string& file, const std::string& contentType,
                         Feed mode, const std::string& name)
{
	// A mount can be fed again once its client has ended. count() comes first because operator[]
	// would add an empty entry, with no client to ask.
	if (sources.count(mount) && !sources[mount].client->ended())
		throw std::runtime_error("the mount " + mount + " is fed already");
	// Gives each feed its own files, so feeding a mount again does not overwrite what the earlier
	// feed sent.
	const std::string id = std::to_string(feeds++);
	Source source;
	// The audio alone, as the source sends it: MP3 frames without tags or an
	// Info frame, or Ogg pages.
	const std::vector<std::string> muxer = isOgg(contentType)
	                                           ? std::vector<std::string>{"-f", "ogg"}
	                                           : std::vector<std::string>{"-f", "mp3", "-write_xing", "0",
	                                                                      "-id3v2_version", "0"};
	source.sent = dir / ("sent" + id + (isOgg(contentType) ? ".ogg" : ".mp3"));
	// Copies the first audio stream without encoding it again and leaves out others, such as a
	// cover picture.
	std::vector<std::string> remux = {"ffmpeg", "-nostdin", "-loglevel", "error", "-i", file, "-map", "0:a:0",
	                                  "-c", "copy"};
	remux.insert(remux.end(), muxer.begin(), muxer.end());
	remux.push_back(source.sent);
	// Must be complete before the source below starts to read the copy, the same file whose path
	// sent() returns.
	run(remux, "ffmpeg (copying " + file + ")", dir / ("remux" + id + ".log"));

	// With -re ffmpeg reads at playing speed, like a live station; without it the whole file would
	// be pushed out at once.
	std::vector<std::string> args = {"ffmpeg", "-nostdin", "-loglevel", "error", "-re"};
	// -stream_loop applies to the input that follows it, so it has to stand before -i.
	if (mode == Feed::Loop)
		args.insert(args.end(), {"-stream_loop", "-1"});
	args.insert(args.end(), {"-i", source.sent, "-map", "0:a:0", "-c", "copy"});
	// The same muxer options as for the copy, so that the stream gains no tag or Info frame that
	// the file lacks.
	args.insert(args.end(), muxer.begin(), muxer.end());
	args.insert(args.end(), {"-content_type", contentType});
	if (!name.empty())
		args.insert(args.end(), {"-ice_name", name});
	args.push_back("icecast://source:" + sourcePassword + "@127.0.0.1:" + std::to_string(listenPort) + mount);
	source.log = dir / ("feed" + id + ".log");
	const int logFd = open(source.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	source.client = std::make_unique<Child>(args, -1, logFd, logFd);
	close(logFd);
	// `source` is emptied by the move, so the wait below uses the entry in the map. For a mount
	// fed before, this replaces the old client.
	Source& fed = sources[mount] = std::move(source);
	// Live: listed in the status. Looked at every 20 ms, for at most 30 s.
	const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
	while (!live(mount))
	{
		// A client that ends before its mount is listed counts as a failure, even when it had sent
		// its whole file.
		if (fed.client->ended() || Clock::now() >= deadline)
			throw std::runtime_error("the source of " + mount + " did not go live: " + hidden(readFile(fed.log)) +
			                         log());
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	}
}

int IcecastServer::listeners(const std::string& mount) const
{
	// The mount's object in the status: the braces around its listen address.
	const std::string status = httpGet(listenPort, "/status-json.xsl", 1 << 20).body;
	// The closing quote keeps "/a" from matching the address of "/ab".
	const std::string listen = "\"listenurl\":\"" + url(mount) + "\"";
	const size_t at = status.find(listen);
	if (at == std::string::npos)
		return -1;
	// The nearest brace on each side bounds the mount's object; this works as long as the object
	// holds no braces of its own.
	const size_t begin = status.rfind('{', at);
	const size_t end = status.find('}', at);
	const size_t count = status.find("\"listeners\":", begin);
	// A count beyond the closing brace belongs to another mount and is not taken.
	if (begin == std::string::npos || count == std::string::npos || count > end)
		return -1;
	// 12 is the length of the key with its quotes and colon; atoi() stops at the first character
	// after the digits.
	return std::atoi(status.c_str() + count + 12);
}

// A mount without listeners gives 0 and is live; -1 stands for one that is not listed.
bool IcecastServer::live(const std::string& mount) const { return listeners(mount) >= 0; }

void IcecastServer::waitListeners(const std::string& mount, int count) const
{
	// Looked at every 20 ms, for at most 30 s.
	const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
	// Waits for exactly `count`, so it serves for listeners that leave as well as for those that
	// join.
	while (listeners(mount) != count)
	{
		if (Clock::now() >= deadline)
			throw std::runtime_error(mount + " did not reach " + std::to_string(count) + " listeners: " + log());
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	}
}

std::string IcecastServer::sent(const std::string& mount) const
{
	// The entry outlives its client, so the path can still be had after stopFeed().
	const auto source = sources.find(mount);
	if (source == sources.end())
		throw std::runtime_error("the mount " + mount + " was never fed");
	return source->second.sent;
}

void IcecastServer::setTitle(const std::string& mount, const std::string& title)
{
	// Both values are encoded, as the slash of a mount and the spaces of a title would not pass
	// unchanged in a query.
	const HttpAnswer answer = httpGet(listenPort,
	    "/admin/metadata?mount=" + urlEncode(mount) + "&mode=updinfo&song=" + urlEncode(title), 65536,
	    basicAuthorization("admin", adminPassword));
	if (answer.status != 200)
		throw std::runtime_error("the title of " + mount + " was not taken (status " +
		                         std::to_string(answer.status) + "): " + hidden(answer.body));
}

void IcecastServer::stopFeed(const std::string& mount)
{
	// A mount that was never fed is passed over in silence. The entry stays, and feed() takes the
	// mount again once its client has ended.
	const auto source = sources.find(mount);
	if (source != sources.end())
		source->second.client->stop();
}

std::string IcecastServer::hidden(std::string text) const
{
	// Replaces each occurrence of both passwords; the search starts anew after every replacement
	// and ends when none is left.
	for (const std::string* secret : {&sourcePassword, &adminPassword})
		for (size_t at; (at = text.find(*secret)) != std::string::npos;)
			text.replace(at, secret->size(), "********");
	return text;
}

std::string IcecastServer::log() const { return hidden(readFile(dir / "log/error.log")); }
