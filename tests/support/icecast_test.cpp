// The local Icecast station: its mounts serve what the source client sends,
// with the station's name and titles, and end when the source leaves.
#include <gtest/gtest.h>

#include <future>

#include "support/audio.h"
#include "support/icecast.h"
#include "support/loopback_http.h"
#include "support/tempdir.h"

namespace
{
// The ICY stream's audio without its metadata blocks.
std::string withoutMetadata(const std::string& body, size_t metaint)
{
	std::string audio;
	size_t at = 0;
	while (at < body.size())
	{
		audio += body.substr(at, metaint);
		at += metaint;
		if (at < body.size())
			at += 1 + 16 * static_cast<unsigned char>(body[at]);
	}
	return audio;
}
} // namespace

TEST(IcecastServer, ServesAnMp3MountWithNameTitleAndTheSentBytes)
{
	TempDir tmp;
	const std::string track = tmp / "tone.mp3";
	makeTrack(track, 3, "sine 440", "Tone", "Tester");
	IcecastServer station;
	station.feed("/live", track, "audio/mpeg", IcecastServer::Feed::Loop, "Test Station");
	EXPECT_EQ(station.url("/live"), "http://127.0.0.1:" + std::to_string(station.port()) + "/live");
	station.setTitle("/live", "Some Artist - Some Title");

	const HttpAnswer answer = httpGet(station.port(), "/live", 40000, "Icy-MetaData: 1\r\n");
	ASSERT_EQ(answer.status, 200) << answer.head << station.log();
	EXPECT_EQ(headerValue(answer.head, "Content-Type"), "audio/mpeg");
	EXPECT_EQ(headerValue(answer.head, "icy-name"), "Test Station");
	const size_t metaint = std::stoul("0" + headerValue(answer.head, "icy-metaint"));
	ASSERT_GT(metaint, 0u) << answer.head;
	ASSERT_EQ(answer.body.size(), 40000u);
	EXPECT_NE(answer.body.find("StreamTitle='Some Artist - Some Title';"), std::string::npos);

	// The audio is a run of the bytes the source sends, which hold no tag.
	const std::string sent = readFile(station.sent("/live"));
	ASSERT_GT(sent.size(), 10000u);
	EXPECT_EQ(sent.find("ID3"), std::string::npos);
	const std::string audio = withoutMetadata(answer.body, metaint);
	EXPECT_NE((sent + sent).find(audio.substr(0, 8192)), std::string::npos);
}

TEST(IcecastServer, ServesAnOggMountAndEndsItWhenTheSourceLeaves)
{
	TempDir tmp;
	const std::string track = tmp / "tone.ogg";
	makeTrack(track, 3, "sine 330", "Tone", "Tester");
	IcecastServer station;
	station.feed("/radio.ogg", track, "application/ogg");
	EXPECT_TRUE(station.live("/radio.ogg"));
	EXPECT_FALSE(station.live("/other.ogg"));

	const HttpAnswer answer = httpGet(station.port(), "/radio.ogg", 4096);
	ASSERT_EQ(answer.status, 200) << answer.head << station.log();
	EXPECT_EQ(headerValue(answer.head, "Content-Type"), "application/ogg");
	// A new listener starts at the stream's headers.
	EXPECT_EQ(answer.body.substr(0, 4), "OggS");
	EXPECT_EQ(readFile(station.sent("/radio.ogg")).substr(0, 4), "OggS");

	// A listener's stream ends when the source leaves.
	auto listener = std::async(std::launch::async, [&] { return httpGet(station.port(), "/radio.ogg", 1 << 30); });
	station.waitListeners("/radio.ogg", 1);
	station.stopFeed("/radio.ogg");
	const HttpAnswer ended = listener.get();
	EXPECT_EQ(ended.status, 200);
	EXPECT_TRUE(ended.closed);
	station.waitListeners("/radio.ogg", -1);
	EXPECT_EQ(httpGet(station.port(), "/radio.ogg", 4096).status, 404);
}
