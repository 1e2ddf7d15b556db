// Addresses through the track source, against a server that misbehaves on
// purpose: what answers with audio is read as sent (ICY metadata taken out
// and shown as texts), everything else fails the open with a reason or ends
// the stream, within bounds, without spinning.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <future>
#include <thread>

#include "input/tracksource.h"
#include "support/child.h"
#include "support/hostile_http.h"
#include "support/loopback_http.h"
#include "support/tempdir.h"

namespace
{
using namespace std::chrono_literals;

// Opaque bytes that start as an MPEG frame does.
std::string audioBytes()
{
	std::string bytes = "\xff\xfb\x90\x64";
	for (int i = 0; i < 100000; ++i)
		bytes += static_cast<char>(i * 31 % 251);
	return bytes;
}

// Everything the source gives from the start, up to `limit` bytes.
std::string readAll(TrackSource& source, size_t limit, ssize_t* last = nullptr)
{
	std::string bytes;
	char piece[4096];
	ssize_t got = 0;
	while (bytes.size() < limit && (got = source.read(piece, std::min(sizeof piece, limit - bytes.size()),
	                                                  static_cast<long long>(bytes.size()))) > 0)
		bytes.append(piece, static_cast<size_t>(got));
	if (last)
		*last = bytes.size() < limit ? got : 1;
	return bytes;
}

double cpuSeconds()
{
	rusage usage{};
	getrusage(RUSAGE_SELF, &usage);
	return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
	       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class HttpSource : public ::testing::Test
{
protected:
	const std::string audio = audioBytes();
	HostileHttp server{audio};
};
} // namespace

// Answers that carry no audio fail the open, with what went wrong: errors,
// too many redirects, other schemes, headers without end.
TEST_F(HttpSource, AnswersWithoutAudioFailTheOpen)
{
	// Where libcurl says what went wrong, its words differ between its
	// versions (7.88 on this machine, 8.x on the box): only that it says so.
	const struct
	{
		std::string path;
		const char* failure; // ours, or null for libcurl's
	} cases[] = {
	    {"/404", "HTTP 404"},
	    {"/500", "HTTP 500"},
	    {"/redirect/6", nullptr},
	    {"/redirect-loop", nullptr},
	    {"/to-file", nullptr},
	    {"/to-ftp", nullptr},
	    {"/endless-headers", nullptr},
	    {"", nullptr}, // unreachable: nothing listens there
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.path);
		const auto source = TrackSource::open(c.path.empty() ? "http://127.0.0.1:1/radio" : server.url(c.path));
		EXPECT_FALSE(source->opened());
		if (c.failure)
		{
			EXPECT_EQ(source->failure(), c.failure);
		}
		else
		{
			EXPECT_FALSE(source->failure().empty());
		}
	}
}

// A file with its length, also after the most redirects taken, and with the
// user and password in the address: every byte as sent, the length known,
// the kind from the Content-Type; a web page is no audio.
TEST_F(HttpSource, FilesComeAsSent)
{
	for (const std::string& address : {server.url("/file.mp3"), server.url("/redirect/5"), server.secretUrl()})
	{
		SCOPED_TRACE(address);
		const auto source = TrackSource::open(address);
		ASSERT_TRUE(source->opened()) << source->failure();
		EXPECT_EQ(source->length(), static_cast<long long>(audio.size()));
		EXPECT_EQ(source->kind(), ContentKind::mpeg);
		EXPECT_TRUE(readAll(*source, 1 << 20) == audio);
	}
	const auto page = TrackSource::open(server.url("/html"));
	ASSERT_TRUE(page->opened());
	std::string type;
	EXPECT_EQ(page->kind(&type), ContentKind::other);
	EXPECT_EQ(type.substr(0, 9), "text/html");
}

// A live stream has no length; one that closes half-way ends in an error
// after the bytes that came.
TEST_F(HttpSource, StreamsEndAsTheServerEndsThem)
{
	const auto live = TrackSource::open(server.url("/stream-once"));
	ASSERT_TRUE(live->opened());
	EXPECT_EQ(live->length(), -1);
	ssize_t last = 0;
	EXPECT_TRUE(readAll(*live, 1 << 20, &last) == audio);
	EXPECT_EQ(last, 0);

	const auto cut = TrackSource::open(server.url("/close-mid"));
	ASSERT_TRUE(cut->opened());
	const std::string half = readAll(*cut, 1 << 20, &last);
	EXPECT_EQ(last, -1);
	EXPECT_TRUE(audio.compare(0, half.size(), half) == 0);
	EXPECT_LT(half.size(), audio.size());
}

// ICY metadata is taken out of the audio, and its titles and the station's
// name reach the texts as they change; blocks at the protocol's largest are
// taken whole.
TEST_F(HttpSource, IcyTitlesComeBesideTheAudio)
{
	for (const char* path : {"/icy", "/icy-long"})
	{
		SCOPED_TRACE(path);
		const auto source = TrackSource::open(server.url(path));
		std::vector<StreamTexts> shown;
		source->onTexts([&shown](const StreamTexts& texts) { shown.push_back(texts); });
		ASSERT_TRUE(source->opened());
		EXPECT_EQ(source->length(), -1);
		const std::string bytes = readAll(*source, 3 * audio.size());
		ASSERT_EQ(bytes.size(), 3 * audio.size());
		EXPECT_TRUE(bytes == audio + audio + audio);
		ASSERT_FALSE(shown.empty());
		EXPECT_EQ(shown.front().station, HostileHttp::icyName);
		if (std::string(path) == "/icy-long")
		{
			EXPECT_EQ(shown.back().title, std::string(4000, 'A'));
			continue;
		}
		// In order, each with its audio: 3 passes of the audio are followed
		// by this many blocks, three to a title (twice, then an empty one).
		const int titles = static_cast<int>(3 * audio.size() / HostileHttp::icyMetaint + 2) / 3;
		int last = 0;
		for (const StreamTexts& texts : shown)
			for (int n = last + 1; n <= titles + 1; ++n)
				if (texts.title == HostileHttp::icyTitle(n))
					last = n;
		EXPECT_EQ(shown.back().title, HostileHttp::icyTitle(last));
		EXPECT_EQ(last, titles);
	}
}

// A server that sends nothing, or drips a byte a second, is given up after
// 10 s without spinning a core; a stop ends the wait at once.
TEST_F(HttpSource, SilentAndDrippingServersAreGivenUpWithoutSpinning)
{
	const double before = cpuSeconds();
	const auto silent = TrackSource::open(server.url("/silent"));
	const auto drip = TrackSource::open(server.url("/drip"));
	EXPECT_FALSE(silent->opened());
	EXPECT_EQ(silent->failure(), "no audio within 10 s");
	ASSERT_TRUE(drip->opened());
	ssize_t last = 0;
	readAll(*drip, 1 << 20, &last);
	EXPECT_EQ(last, -1);
	// Spinning for the 10 s would take seconds of processor time.
	EXPECT_LT(cpuSeconds() - before, 1.0);

	const auto held = TrackSource::open(server.url("/hold"));
	auto opening = std::async(std::launch::async, [held] { return held->opened(); });
	held->stop();
	ASSERT_EQ(opening.wait_for(60s), std::future_status::ready);
	EXPECT_FALSE(opening.get());
}

// An https server whose certificate the system's store does not vouch for (a
// self-signed one, made for this test): nothing plays, and the reason says so.
TEST(HttpsSource, CertificatesAreVerified)
{
	TempDir tmp;
	const std::string key = tmp / "key.pem", cert = tmp / "cert.pem";
	Child make({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-days", "1",
	            "-keyout", key, "-out", cert});
	ASSERT_TRUE(make.waitEnd(60s));
	ASSERT_EQ(make.status(), 0);
	tmp.write("radio", audioBytes());
	const int port = freeLoopbackPort();
	Child server({"sh", "-c", "cd " + tmp.path() + " && exec openssl s_server -quiet -accept " + std::to_string(port) +
	                              " -cert " + cert + " -key " + key + " -WWW"});
	const auto bound = std::chrono::steady_clock::now() + 60s;
	while (!loopbackListening(port) && std::chrono::steady_clock::now() < bound)
		std::this_thread::sleep_for(10ms);
	ASSERT_TRUE(loopbackListening(port));
	const auto source = TrackSource::open("https://127.0.0.1:" + std::to_string(port) + "/radio");
	EXPECT_FALSE(source->opened());
	EXPECT_NE(source->failure().find("certificate"), std::string::npos) << source->failure();
}
