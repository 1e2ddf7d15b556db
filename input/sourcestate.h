#pragma once
// The state a track source shares with its reader thread: the ring buffer and
// what is known of the input. The reader holds it by shared ownership, so a
// reader that comes back from a hanging read long after the decoder has gone
// still writes into memory of its own.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "input/tracksource.h"

struct TrackSource::Shared
{
	enum class Open
	{
		pending,
		ok,
		failed
	};

	std::mutex lock;
	// Both sides wait on it: the reader for room, the decoder for bytes.
	std::condition_variable changed;
	std::atomic<bool> stopAsked{false};

	// Under `lock`:
	std::unique_ptr<unsigned char[]> ring{new unsigned char[ringBytes]};
	// The ring holds the input's bytes [base, end); byte x is at x % ringBytes.
	long long base = 0, end = 0;
	// Where the decoder reads: the reader may drop what lies before it.
	long long mark = 0;
	// Raised when the decoder moves the window: a read begun before is dropped.
	unsigned generation = 0;
	bool atEnd = false;
	int error = 0;
	bool readerWaits = false;
	Open open = Open::pending;
	std::string failure;
	long long length = -1;
	bool seekable = false;
	std::string contentType;
	// The station's name, and its titles as they change, each with the
	// offset of the audio it goes with: shown when the decoder reads that far,
	// not when the reader, ahead, takes it. Beyond this many changes not yet
	// shown, the newest takes the place of the one before it.
	static constexpr size_t titleChangesKept = 64;
	std::string station;
	std::string title; // the latest
	std::deque<std::pair<long long, std::string>> titleChanges;
	void changeTitleLocked(const std::string& now)
	{
		title = now;
		if (titleChanges.size() == titleChangesKept)
			titleChanges.back() = {end, now};
		else
			titleChanges.emplace_back(end, now);
	}

	// Reader side. The room there is for a read at `end`: what lies before
	// the decoder's mark may go.
	long long roomLocked() const
	{
		const long long keep = mark >= base && mark <= end ? mark : end;
		return static_cast<long long>(ringBytes) - (end - keep);
	}
	// Waits until `want` bytes fit at `end` (or stop): false on stop.
	bool waitRoomLocked(std::unique_lock<std::mutex>& held, long long want);
	// Makes room for `n` bytes at `end` (already there): drops the oldest.
	void takeRoomLocked(long long n)
	{
		if (end + n - static_cast<long long>(ringBytes) > base)
			base = end + n - static_cast<long long>(ringBytes);
	}
	// Decoder side. Reading ahead starts again at `at`, far from the window.
	void jumpLocked(long long at)
	{
		base = end = at;
		++generation;
		atEnd = false;
		error = 0;
	}
	// Copies up to `n` bytes at `at`, which the window holds, and moves the
	// decoder's mark past them: how many.
	size_t takeLocked(void* out, size_t n, long long at);
	// Appends `n` bytes, which fit (waitRoomLocked), wrapping round the ring.
	void appendLocked(const unsigned char* bytes, size_t n);
	void publishOpenLocked(long long length, bool seekable);
	void failOpenLocked(const std::string& why);
	// The end of the input: `error` 0 when it ended cleanly.
	void finishLocked(int error);
	bool stopped() const { return stopAsked.load(std::memory_order_acquire); }
};

// Reads the http(s) address `address` into `shared`, on the calling thread.
void readAddress(const std::shared_ptr<TrackSource::Shared>& shared, const std::string& address);
