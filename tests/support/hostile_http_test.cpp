// The hostile server answers each path as it says.
#include <gtest/gtest.h>

#include <future>

#include "support/hostile_http.h"
#include "support/loopback_http.h"

namespace
{
using namespace std::chrono_literals;

// Stands for an MP3 stream: the server treats the audio as opaque bytes.
std::string audioBytes()
{
	std::string bytes;
	// 31 and 251 share no factor, so the pattern (0, 31, 62 and so on) repeats only after 251
	// bytes. A piece cut at the wrong offset therefore differs, unless it is off by a multiple of
	// 251.
	for (int i = 0; i < 100000; ++i)
		bytes += static_cast<char>(i * 31 % 251);
	return bytes;
}

// One row of the table below. "PORT" inside `value` stands for the server's port, which is known
// only at run time.
struct Answer
{
	const char* path;
	int status;
	const char* header; // a header and its value, or ""
	const char* value;
};

class HostileHttpAnswers : public testing::TestWithParam<Answer>
{
};
} // namespace

TEST_P(HostileHttpAnswers, StatusAndHeader)
{
	const std::string audio = audioBytes();
	HostileHttp server(audio);
	const Answer& a = GetParam();
	// No body is asked for, because /hold and /huge never finish theirs; the row checks the head
	// alone.
	const HttpAnswer answer = httpGet(server.port(), a.path, 0);
	EXPECT_EQ(answer.status, a.status) << answer.head;
	EXPECT_TRUE(answer.headComplete);
	std::string value = a.value;
	const size_t port = value.find("PORT");
	if (port != std::string::npos)
		value.replace(port, 4, std::to_string(server.port()));
	// Rows with an empty header check the status only.
	if (*a.header)
	{
		EXPECT_EQ(headerValue(answer.head, a.header), value);
	}
	// Exactly one also shows that the client did not follow the redirects: /redirect-loop would
	// have been counted again.
	EXPECT_EQ(server.requests(a.path), 1);
}

INSTANTIATE_TEST_SUITE_P(Paths, HostileHttpAnswers,
    testing::Values(Answer{"/file.mp3", 200, "Content-Length", "100000"},
                    Answer{"/404", 404, "", ""}, Answer{"/elsewhere", 404, "", ""},
                    Answer{"/500", 500, "", ""},
                    Answer{"/redirect/3", 302, "Location", "/redirect/2"},
                    Answer{"/redirect/0", 200, "Content-Type", "audio/mpeg"},
                    Answer{"/redirect-loop", 302, "Location", "/redirect-loop"},
                    Answer{"/to-file", 302, "Location", "file:///etc/passwd"},
                    Answer{"/to-ftp", 302, "Location", "ftp://127.0.0.1:PORT/file.mp3"},
                    Answer{"/html", 200, "Content-Type", "text/html; charset=utf-8"},
                    Answer{"/huge", 200, "Content-Length", "10737418240"},
                    Answer{"/hold", 200, "Content-Type", "audio/mpeg"},
                    Answer{"/secret.mp3", 401, "WWW-Authenticate", "Basic realm=\"test\""}),
    [](const testing::TestParamInfo<Answer>& info) {
	    // GoogleTest takes only letters, digits and underscores in a name, and each must be
	    // unique: "/redirect/3" becomes "_redirect_3". Two paths that differ only in punctuation
	    // would clash.
	    std::string name;
	    for (const char* c = info.param.path; *c; ++c)
		    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
	    return name;
    });

TEST(HostileHttp, BodiesEndAsDesigned)
{
	const std::string audio = audioBytes();
	HostileHttp server(audio);

	// The limit of 1 MiB lies far above the 100000 bytes of audio, so it is the server's closing
	// that ends the body, not the limit.
	const HttpAnswer file = httpGet(server.port(), "/file.mp3", 1 << 20);
	EXPECT_EQ(file.body, audio);
	EXPECT_TRUE(file.closed);

	const HttpAnswer mid = httpGet(server.port(), "/close-mid", 1 << 20);
	EXPECT_EQ(headerValue(mid.head, "Content-Length"), "100000");
	// Half of what the Content-Length promised, followed by a regular close.
	EXPECT_EQ(mid.body, audio.substr(0, 50000));
	EXPECT_TRUE(mid.closed);

	const HttpAnswer once = httpGet(server.port(), "/stream-once", 1 << 20);
	EXPECT_EQ(headerValue(once.head, "Content-Length"), "");
	EXPECT_EQ(once.body, audio);
	EXPECT_TRUE(once.closed);

	// Added while the server runs; requests that come after this call find it.
	server.addFile("/radio", "OggS data", "application/ogg");
	const HttpAnswer added = httpGet(server.port(), "/radio", 1 << 20);
	EXPECT_EQ(headerValue(added.head, "Content-Type"), "application/ogg");
	EXPECT_EQ(added.body, "OggS data");

	// The credentials of the secret address let it through.
	const std::string url = server.secretUrl();
	EXPECT_NE(url.find(std::string(HostileHttp::user) + ":" + server.password() + "@"), std::string::npos);
	const HttpAnswer secret =
	    httpGet(server.port(), "/secret.mp3", 1 << 20, basicAuthorization(HostileHttp::user, server.password()));
	EXPECT_EQ(secret.status, 200);
	EXPECT_EQ(secret.body, audio);
}

TEST(HostileHttp, StallsAndFloodsWithinItsBounds)
{
	const std::string audio = audioBytes();
	HostileHttp server(audio);

	// Headers without end: the client's 64 KiB of head fill without a blank line.
	const HttpAnswer endless = httpGet(server.port(), "/endless-headers", 0);
	EXPECT_EQ(endless.status, 200);
	EXPECT_FALSE(endless.headComplete);
	EXPECT_EQ(endless.head.size(), 65536u);

	// A byte a second (at least a second between the two).
	const auto start = std::chrono::steady_clock::now();
	// The first byte leaves at once and the second after a hold of one second, so two bytes are
	// the fewest that show the pace.
	const HttpAnswer drip = httpGet(server.port(), "/drip", 2);
	EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
	EXPECT_EQ(drip.body, audio.substr(0, 2));

	// After its 64 KiB, the 10 GB answer and the held one send nothing more.
	const HttpAnswer huge = httpGet(server.port(), "/huge", 1 << 20, "", 300ms);
	EXPECT_EQ(huge.body, audio.substr(0, 65536));
	// Still open: the client's 300 ms ran out, not the connection.
	EXPECT_FALSE(huge.closed);
	const HttpAnswer silent = httpGet(server.port(), "/silent", 1, "", 300ms);
	// Status 0 with an empty head means that not one byte of an answer came.
	EXPECT_EQ(silent.status, 0);
	EXPECT_EQ(silent.head, "");
}

TEST(HostileHttp, IcyMetadataCarriesChangingTitles)
{
	const std::string audio = audioBytes();
	HostileHttp server(audio);
	const size_t metaint = HostileHttp::icyMetaint;

	// Three blocks are 24576 bytes, less than the audio, so the body can be compared without
	// wrapping round.
	const HttpAnswer plain = httpGet(server.port(), "/icy", 3 * metaint);
	EXPECT_EQ(headerValue(plain.head, "icy-metaint"), "");
	EXPECT_EQ(headerValue(plain.head, "icy-name"), HostileHttp::icyName);
	EXPECT_EQ(plain.body, audio.substr(0, 3 * metaint));

	// The limit of 49536 bytes leaves room for the four blocks read below, which take 32916: 4
	// times 8192 of audio, 4 length bytes and three titles of 48.
	const HttpAnswer icy = httpGet(server.port(), "/icy", 6 * (metaint + 64), "Icy-MetaData: 1\r\n");
	EXPECT_EQ(headerValue(icy.head, "icy-metaint"), std::to_string(metaint));
	std::vector<std::string> titles;
	std::string sound;
	size_t at = 0;
	for (int block = 0; block < 4; ++block)
	{
		sound += icy.body.substr(at, metaint);
		at += metaint;
		// Ends the test here if the body is too short, since the next line reads the length byte
		// at `at`.
		ASSERT_LT(at, icy.body.size());
		// Through unsigned char, because a length above 127 would turn negative in a signed one.
		const size_t size = 16 * static_cast<unsigned char>(icy.body[at]);
		// c_str() cuts the text at the first zero, which drops the padding: 33 characters remain
		// of 48.
		titles.push_back(icy.body.substr(at + 1, size).c_str());
		at += 1 + size;
	}
	EXPECT_EQ(sound, audio.substr(0, 4 * metaint));
	const std::string first = "StreamTitle='" + HostileHttp::icyTitle(1) + "';";
	const std::string second = "StreamTitle='" + HostileHttp::icyTitle(2) + "';";
	EXPECT_EQ(titles, (std::vector<std::string>{first, first, "", second}));

	// 4081 is the length byte and 255 units of 16 bytes.
	const HttpAnswer longBlocks = httpGet(server.port(), "/icy-long", metaint + 4081, "Icy-MetaData: 1\r\n");
	ASSERT_EQ(longBlocks.body.size(), metaint + 4081);
	EXPECT_EQ(static_cast<unsigned char>(longBlocks.body[metaint]), 255);
	// 13 characters up to the quote, then the first four of the title.
	EXPECT_EQ(longBlocks.body.substr(metaint + 1, 17), "StreamTitle='AAAA");
}

TEST(HostileHttp, StopsWithClientsStillHeld)
{
	// On the heap, so that it can be destroyed in the middle of the test.
	auto server = std::make_unique<HostileHttp>(audioBytes());
	const int port = server->port();
	// The clients capture only the port, not the server, which goes away under them. Their 600 s
	// exceed the server's default hold of 120 s, so their own timeout does not end them first.
	auto held = std::async(std::launch::async, [port] { return httpGet(port, "/hold", 1, "", 600s); });
	auto dripping = std::async(std::launch::async, [port] { return httpGet(port, "/drip", 1 << 20, "", 600s); });
	// Without these waits the server could be gone before the clients had asked, and nothing would
	// be held.
	server->waitRequests("/hold", 1);
	server->waitRequests("/drip", 1);
	server.reset();
	EXPECT_TRUE(held.get().closed);
	EXPECT_TRUE(dripping.get().closed);
	EXPECT_FALSE(loopbackListening(port));
}
