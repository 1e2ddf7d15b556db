// The track source reads ahead of the decoder on a thread of its own: every
// byte comes through as the file holds it, from any offset; a read that hangs
// holds neither the bytes read before it nor a stop; the reader left in it
// finishes on its own once the medium answers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <random>
#include <thread>

#include "input/printablename.h"
#include "input/tracksource.h"
#include "support/tempdir.h"

namespace
{
using namespace std::chrono_literals;

// A bound against a test that hangs, not a measure of speed.
constexpr auto hangBound = 60s;

unsigned char patternAt(long long at)
{
	return static_cast<unsigned char>(at * 7 + at / 251);
}

// A medium that answers every read at once up to `holdAt`, and holds a read
// from there on until released.
struct Medium
{
	long long holdAt;
	std::mutex lock;
	std::condition_variable changed;
	bool held = false;
	bool released = false;

	explicit Medium(long long holdAt) : holdAt(holdAt) {}

	ssize_t read(void* out, size_t n, long long at)
	{
		if (at < holdAt && at + static_cast<long long>(n) > holdAt)
			n = static_cast<size_t>(holdAt - at);
		if (at >= holdAt)
		{
			std::unique_lock<std::mutex> waiting(lock);
			held = true;
			changed.notify_all();
			changed.wait(waiting, [this] { return released; });
		}
		for (size_t i = 0; i < n; ++i)
			static_cast<unsigned char*>(out)[i] = patternAt(at + static_cast<long long>(i));
		return static_cast<ssize_t>(n);
	}

	void waitHeld()
	{
		std::unique_lock<std::mutex> waiting(lock);
		ASSERT_TRUE(changed.wait_for(waiting, hangBound, [this] { return held; }));
	}

	void release()
	{
		std::lock_guard<std::mutex> guard(lock);
		released = true;
		changed.notify_all();
	}
};

std::shared_ptr<TrackSource> over(const std::shared_ptr<Medium>& medium, long long length)
{
	return TrackSource::over([medium](void* out, size_t n, long long at) { return medium->read(out, n, at); }, length);
}

std::string randomBytes(size_t n)
{
	std::mt19937 random(23);
	std::string bytes(n, '\0');
	for (char& c : bytes)
		c = static_cast<char>(random());
	return bytes;
}
} // namespace

// A file three times the ring's size, through the stream the decoders get:
// read whole, then at offsets from the start, the middle and the end, after
// seeks that leave the window behind and come back.
TEST(TrackSource, FileComesThroughWholeFromAnyOffset)
{
	TempDir tmp;
	const std::string bytes = randomBytes(3 * TrackSource::ringBytes + 1234);
	const std::string path = tmp.write("track.mp3", bytes);
	const auto source = TrackSource::open(path);
	ASSERT_TRUE(source->opened());
	EXPECT_EQ(source->length(), static_cast<long long>(bytes.size()));
	FILE* file = source->file();
	ASSERT_NE(file, nullptr);
	std::string read(bytes.size() + 10, '\0');
	EXPECT_EQ(std::fread(&read[0], 1, read.size(), file), bytes.size());
	read.resize(bytes.size());
	EXPECT_TRUE(read == bytes);

	for (const long long at : {0LL, 1000LL, static_cast<long long>(bytes.size()) - 300, 600000LL, 5LL,
	                           static_cast<long long>(bytes.size()) / 2})
	{
		SCOPED_TRACE(at);
		ASSERT_EQ(fseeko(file, at, SEEK_SET), 0);
		std::string piece(200000, '\0');
		const size_t got = std::fread(&piece[0], 1, piece.size(), file);
		EXPECT_EQ(got, std::min<size_t>(piece.size(), bytes.size() - static_cast<size_t>(at)));
		EXPECT_TRUE(piece.compare(0, got, bytes, static_cast<size_t>(at), got) == 0);
	}
	ASSERT_EQ(fseeko(file, -10, SEEK_END), 0);
	EXPECT_EQ(ftello(file), static_cast<off_t>(bytes.size()) - 10);
	std::fclose(file);
}

// What cannot be opened fails the open with the reason, without waiting: a
// FIFO without a writer, a folder, a missing file.
TEST(TrackSource, WhatIsNoRegularFileFailsTheOpen)
{
	TempDir tmp;
	const std::string fifo = tmp / "fifo.mp3";
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	const struct
	{
		std::string path;
		const char* failure;
	} cases[] = {{fifo, "is a FIFO"}, {tmp.path(), "is a folder"}, {tmp / "missing.mp3", "No such file or directory"}};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.path);
		const auto source = TrackSource::open(c.path);
		EXPECT_FALSE(source->opened());
		EXPECT_EQ(source->failure(), c.failure);
		char byte;
		EXPECT_EQ(source->read(&byte, 1, 0), -1);
	}
}

// While the medium holds a read 400 KiB into the track, the decoder reads
// everything before it; a stop then wakes the decoder waiting for the next
// byte, and the reader, held after the source is gone, finishes by itself
// once the medium answers, and lets its state go.
TEST(TrackSource, ReadsAheadOfAHeldReadAndStopsWithoutIt)
{
	constexpr long long holdAt = 400 << 10;
	auto medium = std::make_shared<Medium>(holdAt);
	const std::weak_ptr<Medium> readerState = medium;
	auto source = over(medium, 4 << 20);
	medium->waitHeld();

	FILE* file = source->file();
	std::string before(holdAt, '\0');
	ASSERT_EQ(std::fread(&before[0], 1, before.size(), file), before.size());
	for (long long at = 0; at < holdAt; ++at)
		ASSERT_EQ(static_cast<unsigned char>(before[at]), patternAt(at)) << at;

	auto waiting = std::async(std::launch::async, [file] {
		char byte;
		return std::fread(&byte, 1, 1, file);
	});
	EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout) << "the read after the held one waits";
	source->stop();
	ASSERT_EQ(waiting.wait_for(hangBound), std::future_status::ready);
	EXPECT_EQ(waiting.get(), 0u);
	std::fclose(file);
	source.reset();
	medium->release();
	medium.reset();
	// The reader drops the medium (its reader function) when it ends.
	const auto bound = std::chrono::steady_clock::now() + hangBound;
	while (!readerState.expired() && std::chrono::steady_clock::now() < bound)
		std::this_thread::sleep_for(1ms);
	EXPECT_TRUE(readerState.expired());
}

// A reader that must never be held (the frames' count) peeks: what the ring
// holds comes at once, what the medium holds back is "not yet" without a
// wait, and waitUntil waits for it without taking anything.
TEST(TrackSource, PeekNeverWaitsForTheMedium)
{
	constexpr long long holdAt = 100 << 10;
	auto medium = std::make_shared<Medium>(holdAt);
	auto source = over(medium, 1 << 20);
	medium->waitHeld();
	unsigned char bytes[16];
	ASSERT_EQ(source->peek(bytes, sizeof bytes, holdAt - 16), 16);
	EXPECT_EQ(bytes[15], patternAt(holdAt - 1));
	errno = 0;
	EXPECT_EQ(source->peek(bytes, sizeof bytes, holdAt - 8), -1);
	EXPECT_EQ(errno, EAGAIN);

	auto waiting = std::async(std::launch::async, [source] { source->waitUntil(holdAt + 8); });
	EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout) << "the wait is for the medium";
	medium->release();
	ASSERT_EQ(waiting.wait_for(hangBound), std::future_status::ready);
	ASSERT_EQ(source->peek(bytes, sizeof bytes, holdAt - 8), 16);
	EXPECT_EQ(bytes[8], patternAt(holdAt));
	source->stop();
	EXPECT_EQ(source->peek(bytes, sizeof bytes, 0), 0);
}

// A stop while the open itself waits (the medium holds the first read) ends
// the wait for the first bytes.
TEST(TrackSource, StopEndsTheWaitForTheFirstBytes)
{
	auto medium = std::make_shared<Medium>(0);
	auto source = over(medium, 1000);
	medium->waitHeld();
	auto waiting = std::async(std::launch::async, [source] {
		char byte;
		return source->read(&byte, 1, 0);
	});
	source->stop();
	ASSERT_EQ(waiting.wait_for(hangBound), std::future_status::ready);
	EXPECT_EQ(waiting.get(), 0);
	medium->release();
}

// A name in a message never shows the user and password of an address.
TEST(PrintableSource, LeavesOutTheUserInformation)
{
	const struct
	{
		const char* name;
		const char* shown;
	} cases[] = {
	    {"http://user:secret@radio.example/live", "http://radio.example/live"},
	    {"https://a@b:c@radio.example:8443/x?y@z", "https://radio.example:8443/x?y@z"},
	    {"http://radio.example/a@b.mp3", "http://radio.example/a@b.mp3"},
	    {"http://user:pw@host", "http://host"},
	    {"/music/me@home.mp3", "/music/me@home.mp3"},
	    {"http://user:pw@host/\x1b[2J", "http://host/\\e[2J"},
	};
	for (const auto& c : cases)
		EXPECT_EQ(printableSource(c.name), c.shown) << c.name;
}
