#pragma once
// A track's bytes, read ahead of the decoder. A reader thread of the source's
// own reads the file (or the HTTP(S) answer) into a bounded ring buffer, so a
// disk that spins up or a share that hiccups for seconds is never heard, and
// a decoder waiting for bytes wakes on stop() instead of sitting in a read
// that hangs. The reader thread is detached and shares the buffer's state with
// the source: a read stuck in the kernel finishes on its own later, touching
// only what it owns, and holds neither the decoder, the next track nor exit.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

// What a stream holds, by its Content-Type or else its first bytes.
enum class ContentKind
{
	mpeg,
	ogg,
	other
};

// What a station sends beside its sound: its name, and what plays now.
struct StreamTexts
{
	std::string station, title;
};

class TrackSource
{
public:
	// 13 s of 320 kbit/s audio: more than a disk takes to spin up.
	static constexpr size_t ringBytes = 512u << 10;
	// The bytes at `at` into `out`: how many, 0 at the end, -1 with errno on an
	// error. It may block for as long as the medium likes.
	using Reader = std::function<ssize_t(void* out, size_t n, long long at)>;

	// Starts reading `name`, a path or an http(s) address; never blocks.
	static std::shared_ptr<TrackSource> open(const std::string& name);
	// Reads through `reader` from something of `length` bytes, seekable.
	static std::shared_ptr<TrackSource> over(Reader reader, long long length);
	~TrackSource();
	TrackSource(const TrackSource&) = delete;
	TrackSource& operator=(const TrackSource&) = delete;

	// Joins the reader threads of stopped sources that end within `bound`
	// and lets the rest go, held in a read: called once no source is left, so
	// that no more of this code runs after the plug-in has returned.
	static void joinReaders(std::chrono::milliseconds bound);

	// Whether `name` is an http:// or https:// address.
	static bool isAddress(const std::string& name);

	// Waits for the open's answer: true once bytes can be read, false when
	// the open failed or stop() came first.
	bool opened();
	// What made the open fail, for a message ("HTTP 404", "is a FIFO", ...).
	std::string failure() const;
	// The length in bytes, -1 without one (a live stream). Known once opened.
	long long length() const;
	bool seekable() const;
	// Waits for the first bytes: what the Content-Type says, else what they
	// look like. `type` gets the Content-Type as sent ("" without one).
	ContentKind kind(std::string* type = nullptr);

	// Up to `n` bytes at `at`, waiting for the first of them: how many, 0 at
	// the end or after stop(), -1 on a read error or (unseekable) at a place
	// the buffer no longer holds. Reading at `at` lets the reader drop what
	// lies before it.
	ssize_t read(void* out, size_t n, long long at);
	// The `n` bytes at `at` (fewer only at the end) when the buffer holds them
	// already, without waiting: how many, 0 at the end or after stop(), -1
	// with errno EAGAIN while they have not come yet (the reader then reads
	// there, for a seekable source also after a jump), other errors as read().
	// For a reader that must never be held by the medium.
	ssize_t peek(void* out, size_t n, long long at);
	// Waits until the bytes before `end` have come, or the source ended,
	// failed or was stopped. Nothing is taken: peek() then has them.
	void waitUntil(long long end);
	// Any thread: every wait of the source ends, now and later.
	void stop();
	bool stopped() const;

	// A stream over the source with a position of its own, read by the C
	// library's calls; seekable when the source is. Its fclose leaves the
	// source as it is.
	FILE* file();

	// Called on the thread that reads, as the station's texts change, when
	// it reads the audio they go with.
	void onTexts(std::function<void(const StreamTexts&)> show);

	struct Shared;

private:
	explicit TrackSource(std::shared_ptr<Shared> shared);
	std::shared_ptr<Shared> shared;
	std::function<void(const StreamTexts&)> showTexts;
};
