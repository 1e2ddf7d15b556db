#include "input/tracksource.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

#include "input/opener.h"
#include "input/sourcestate.h"

namespace
{
// The reader reads in pieces of this much, and waits for this much room:
// few wake-ups, and the decoder's first bytes come after one piece.
constexpr long long chunkBytes = 64 << 10;

// The bytes the kind of a stream is told by.
constexpr long long sniffBytes = 4;

ContentKind kindOf(const std::string& contentType, const unsigned char* first, size_t n)
{
	std::string type = contentType.substr(0, contentType.find(';'));
	type.erase(std::remove(type.begin(), type.end(), ' '), type.end());
	if (strcasecmp(type.c_str(), "audio/mpeg") == 0)
		return ContentKind::mpeg;
	if (strcasecmp(type.c_str(), "audio/ogg") == 0 || strcasecmp(type.c_str(), "application/ogg") == 0)
		return ContentKind::ogg;
	if (n >= 4 && std::memcmp(first, "OggS", 4) == 0)
		return ContentKind::ogg;
	// An ID3 tag, or an MPEG audio frame's sync word.
	if (n >= 3 && (std::memcmp(first, "ID3", 3) == 0 || (first[0] == 0xff && (first[1] & 0xe0) == 0xe0)))
		return ContentKind::mpeg;
	return ContentKind::other;
}

// The reader thread of a file or of a test's reader: reads ahead of the
// decoder's mark for as long as the source lives.
void pump(const std::shared_ptr<TrackSource::Shared>& shared, const TrackSource::Reader& reader)
{
	TrackSource::Shared& s = *shared;
	std::unique_lock<std::mutex> held(s.lock);
	while (!s.stopped())
	{
		if (s.atEnd || s.error != 0 || s.roomLocked() < std::min<long long>(chunkBytes, TrackSource::ringBytes))
		{
			s.readerWaits = true;
			s.changed.wait(held);
			s.readerWaits = false;
			continue;
		}
		const long long at = s.end;
		const long long want = std::min({s.roomLocked(), chunkBytes, static_cast<long long>(TrackSource::ringBytes) -
		                                                                 at % static_cast<long long>(TrackSource::ringBytes)});
		s.takeRoomLocked(want);
		const unsigned generation = s.generation;
		unsigned char* into = s.ring.get() + at % static_cast<long long>(TrackSource::ringBytes);
		// Unlocked: the decoder reads [base, end) only, and this writes after end.
		held.unlock();
		const ssize_t got = reader(into, static_cast<size_t>(want), at);
		const int error = errno;
		held.lock();
		// The decoder moved the window while this read hung: it is stale.
		if (generation != s.generation)
			continue;
		if (got > 0)
			s.end += got;
		else
			s.finishLocked(got == 0 ? 0 : (error != 0 ? error : EIO));
		s.changed.notify_all();
	}
}

ssize_t preadWhole(int fd, void* out, size_t n, long long at)
{
	while (true)
	{
		const ssize_t got = pread(fd, out, n, static_cast<off_t>(at));
		if (got >= 0 || errno != EINTR)
			return got;
	}
}

void readFile(const std::shared_ptr<TrackSource::Shared>& shared, const std::string& path)
{
	std::string refusal;
	const int fd = openRegularFile(path.c_str(), &refusal);
	struct stat st;
	const bool measured = fd >= 0 && fstat(fd, &st) == 0;
	const int error = errno;
	{
		std::lock_guard<std::mutex> held(shared->lock);
		// A file larger than a long holds (over 2 GiB on the box) is not played.
		if (!measured || static_cast<long>(st.st_size) != st.st_size)
			shared->failOpenLocked(!refusal.empty() ? refusal : std::strerror(measured ? EFBIG : error));
		else
			shared->publishOpenLocked(st.st_size, true);
	}
	if (measured && static_cast<long>(st.st_size) == st.st_size)
		pump(shared, [fd](void* out, size_t n, long long at) { return preadWhole(fd, out, n, at); });
	if (fd >= 0)
		close(fd);
}

// The reader threads. A stop never waits for one (its medium may hold a
// read); each ends on its own and is joined later: by the next start, or at
// the plug-in's return (joinReaders). Never destroyed, since a reader held in
// a read may outlive every destructor.
struct Readers
{
	struct Thread
	{
		std::thread thread;
		bool ended = false;
		bool detached = false; // then the thread removes its own entry
	};
	std::mutex lock;
	std::condition_variable someEnded;
	std::list<Thread> threads;

	void joinEndedLocked()
	{
		for (auto it = threads.begin(); it != threads.end();)
		{
			if (!it->ended || it->detached)
			{
				++it;
				continue;
			}
			it->thread.join(); // it has left its body: this waits for no read
			it = threads.erase(it);
		}
	}
};

Readers& readers()
{
	static Readers* const all = new Readers;
	return *all;
}

// Starts `body` on a reader thread that shares the state; a thread that
// cannot be made fails the open.
template <class Body>
std::shared_ptr<TrackSource::Shared> startReader(Body body)
{
	auto shared = std::make_shared<TrackSource::Shared>();
	Readers& all = readers();
	std::lock_guard<std::mutex> listed(all.lock);
	all.joinEndedLocked();
	const auto entry = all.threads.emplace(all.threads.end());
	try
	{
		entry->thread = std::thread([shared, body, entry, &all] {
			body(shared);
			std::lock_guard<std::mutex> held(all.lock);
			if (entry->detached)
				all.threads.erase(entry);
			else
				entry->ended = true;
			all.someEnded.notify_all();
		});
	}
	catch (const std::system_error& e)
	{
		all.threads.erase(entry);
		std::lock_guard<std::mutex> held(shared->lock);
		shared->failOpenLocked(e.what());
	}
	return shared;
}

// A stream's own position over a source, for the C library.
struct Cursor
{
	TrackSource* source;
	long long at;
};

ssize_t cursorRead(void* cookie, char* out, size_t n)
{
	Cursor& cursor = *static_cast<Cursor*>(cookie);
	const ssize_t got = cursor.source->read(out, n, cursor.at);
	if (got > 0)
		cursor.at += got;
	return got;
}

int cursorSeek(void* cookie, off64_t* offset, int whence)
{
	Cursor& cursor = *static_cast<Cursor*>(cookie);
	long long to = *offset;
	if (whence == SEEK_CUR)
		to += cursor.at;
	else if (whence == SEEK_END)
		to += cursor.source->length();
	if (to < 0 || (whence == SEEK_END && cursor.source->length() < 0))
	{
		errno = EINVAL;
		return -1;
	}
	cursor.at = to;
	*offset = to;
	return 0;
}

int cursorClose(void* cookie)
{
	delete static_cast<Cursor*>(cookie);
	return 0;
}
} // namespace

bool TrackSource::Shared::waitRoomLocked(std::unique_lock<std::mutex>& held, long long want)
{
	while (!stopped() && roomLocked() < want)
	{
		readerWaits = true;
		changed.wait(held);
		readerWaits = false;
	}
	return !stopped();
}

void TrackSource::Shared::appendLocked(const unsigned char* bytes, size_t n)
{
	takeRoomLocked(static_cast<long long>(n));
	while (n > 0)
	{
		const size_t at = static_cast<size_t>(end % static_cast<long long>(ringBytes));
		const size_t piece = std::min(n, ringBytes - at);
		std::memcpy(ring.get() + at, bytes, piece);
		bytes += piece;
		n -= piece;
		end += static_cast<long long>(piece);
	}
	changed.notify_all();
}

void TrackSource::Shared::publishOpenLocked(long long size, bool canSeek)
{
	open = Open::ok;
	length = size;
	seekable = canSeek;
	changed.notify_all();
}

void TrackSource::Shared::failOpenLocked(const std::string& why)
{
	open = Open::failed;
	failure = why;
	changed.notify_all();
}

void TrackSource::Shared::finishLocked(int failed)
{
	atEnd = failed == 0;
	error = failed;
	changed.notify_all();
}

TrackSource::TrackSource(std::shared_ptr<Shared> state) : shared(std::move(state)) {}

TrackSource::~TrackSource()
{
	stop();
}

bool TrackSource::isAddress(const std::string& name)
{
	return strncasecmp(name.c_str(), "http://", 7) == 0 || strncasecmp(name.c_str(), "https://", 8) == 0;
}

void TrackSource::joinReaders(std::chrono::milliseconds bound)
{
	Readers& all = readers();
	std::unique_lock<std::mutex> held(all.lock);
	all.someEnded.wait_for(held, bound, [&all] {
		return std::all_of(all.threads.begin(), all.threads.end(),
		                   [](const Readers::Thread& t) { return t.ended || t.detached; });
	});
	all.joinEndedLocked();
	for (Readers::Thread& t : all.threads)
		if (!t.detached)
		{
			t.thread.detach();
			t.detached = true;
		}
}

namespace
{
// A program's exit joins the readers that have ended (a thread never joined
// keeps its stack) and lets the rest go; the plug-in's return does the same
// with a moment's grace first.
struct JoinReadersAtExit
{
	~JoinReadersAtExit() { TrackSource::joinReaders(std::chrono::milliseconds(0)); }
} joinReadersAtExit;
} // namespace

std::shared_ptr<TrackSource> TrackSource::open(const std::string& name)
{
	if (isAddress(name))
		return std::shared_ptr<TrackSource>(
		    new TrackSource(startReader([name](const std::shared_ptr<Shared>& s) { readAddress(s, name); })));
	return std::shared_ptr<TrackSource>(
	    new TrackSource(startReader([name](const std::shared_ptr<Shared>& s) { readFile(s, name); })));
}

std::shared_ptr<TrackSource> TrackSource::over(Reader reader, long long length)
{
	return std::shared_ptr<TrackSource>(new TrackSource(startReader([reader, length](const std::shared_ptr<Shared>& s) {
		{
			std::lock_guard<std::mutex> held(s->lock);
			s->publishOpenLocked(length, true);
		}
		pump(s, reader);
	})));
}

bool TrackSource::opened()
{
	std::unique_lock<std::mutex> held(shared->lock);
	shared->changed.wait(held, [this] { return shared->stopped() || shared->open != Shared::Open::pending; });
	return !shared->stopped() && shared->open == Shared::Open::ok;
}

std::string TrackSource::failure() const
{
	std::lock_guard<std::mutex> held(shared->lock);
	return shared->failure;
}

long long TrackSource::length() const
{
	std::lock_guard<std::mutex> held(shared->lock);
	return shared->length;
}

bool TrackSource::seekable() const
{
	std::lock_guard<std::mutex> held(shared->lock);
	return shared->seekable;
}

ContentKind TrackSource::kind(std::string* type)
{
	Shared& s = *shared;
	std::unique_lock<std::mutex> held(s.lock);
	// A peek: the decoder reads the first bytes again, so the mark stays.
	s.changed.wait(held, [&s] {
		return s.stopped() || s.open == Shared::Open::failed ||
		       (s.open == Shared::Open::ok && (s.end >= sniffBytes || s.atEnd || s.error != 0));
	});
	unsigned char first[sniffBytes] = {};
	const size_t n = s.base == 0 ? static_cast<size_t>(std::min(s.end, sniffBytes)) : 0;
	std::memcpy(first, s.ring.get(), n);
	if (type)
		*type = s.contentType;
	return kindOf(s.contentType, first, n);
}

size_t TrackSource::Shared::takeLocked(void* out, size_t n, long long at)
{
	const size_t count = static_cast<size_t>(std::min<long long>(static_cast<long long>(n), end - at));
	const size_t from = static_cast<size_t>(at % static_cast<long long>(ringBytes));
	const size_t first = std::min(count, ringBytes - from);
	std::memcpy(out, ring.get() + from, first);
	std::memcpy(static_cast<unsigned char*>(out) + first, ring.get(), count - first);
	mark = at + static_cast<long long>(count);
	if (readerWaits && roomLocked() >= chunkBytes)
		changed.notify_all();
	return count;
}

ssize_t TrackSource::read(void* out, size_t n, long long at)
{
	Shared& s = *shared;
	std::unique_lock<std::mutex> held(s.lock);
	while (true)
	{
		if (s.stopped() || n == 0)
			return 0;
		if (s.open == Shared::Open::failed)
		{
			errno = EIO;
			return -1;
		}
		if (s.open == Shared::Open::ok)
		{
			if (at >= s.base && at < s.end)
				break;
			if (s.length >= 0 && at >= s.length)
				return 0;
			if (at == s.end && s.atEnd)
				return 0;
			if (at == s.end && s.error != 0)
			{
				errno = s.error;
				return -1;
			}
			if (at < s.base || at > s.end)
			{
				if (!s.seekable)
				{
					errno = ESPIPE;
					return -1;
				}
				// Far from the window: reading ahead starts again there.
				s.jumpLocked(at);
			}
			s.mark = at;
			s.changed.notify_all();
		}
		s.changed.wait(held);
	}
	const size_t count = s.takeLocked(out, n, at);
	// The last change whose audio the decoder has reached.
	bool changed = false;
	StreamTexts texts{s.station, {}};
	while (!s.titleChanges.empty() && s.titleChanges.front().first <= s.mark)
	{
		texts.title = std::move(s.titleChanges.front().second);
		s.titleChanges.pop_front();
		changed = true;
	}
	if (changed && showTexts)
	{
		held.unlock();
		showTexts(texts);
	}
	return static_cast<ssize_t>(count);
}

ssize_t TrackSource::peek(void* out, size_t n, long long at)
{
	Shared& s = *shared;
	std::unique_lock<std::mutex> held(s.lock);
	if (s.stopped() || n == 0)
		return 0;
	if (s.open == Shared::Open::failed)
	{
		errno = EIO;
		return -1;
	}
	if (s.open == Shared::Open::ok && s.length >= 0 && at >= s.length)
		return 0;
	const long long wanted = s.length >= 0 ? std::min(at + static_cast<long long>(n), s.length)
	                                       : at + static_cast<long long>(n);
	if (s.open != Shared::Open::ok || at < s.base || wanted > s.end)
	{
		if (s.open == Shared::Open::ok && s.error != 0 && at >= s.base && at <= s.end)
		{
			errno = s.error;
			return -1;
		}
		if (s.open == Shared::Open::ok && s.atEnd && at >= s.base && at <= s.end)
		{
			if (at == s.end)
				return 0;
		}
		else if (s.open == Shared::Open::ok && (at < s.base || at > s.end))
		{
			if (!s.seekable)
			{
				errno = ESPIPE;
				return -1;
			}
			s.jumpLocked(at);
			s.mark = at;
			s.changed.notify_all();
			errno = EAGAIN;
			return -1;
		}
		else
		{
			// Let the reader go on past what was taken before.
			if (s.open == Shared::Open::ok && s.mark < at)
			{
				s.mark = at;
				s.changed.notify_all();
			}
			errno = EAGAIN;
			return -1;
		}
	}
	const size_t count = s.takeLocked(out, n, at);
	return static_cast<ssize_t>(count);
}

void TrackSource::waitUntil(long long end)
{
	Shared& s = *shared;
	std::unique_lock<std::mutex> held(s.lock);
	s.changed.wait(held, [&] {
		return s.stopped() || s.open == Shared::Open::failed ||
		       (s.open == Shared::Open::ok && (s.end >= end || s.atEnd || s.error != 0));
	});
}

void TrackSource::stop()
{
	{
		// Under the lock, so that no waiter misses the wake-up between its
		// test and its wait.
		std::lock_guard<std::mutex> held(shared->lock);
		shared->stopAsked.store(true, std::memory_order_release);
	}
	shared->changed.notify_all();
}

bool TrackSource::stopped() const
{
	return shared->stopped();
}

FILE* TrackSource::file()
{
	opened();
	cookie_io_functions_t calls{};
	calls.read = cursorRead;
	calls.seek = seekable() ? cursorSeek : nullptr;
	calls.close = cursorClose;
	Cursor* cursor = new Cursor{this, 0};
	FILE* stream = fopencookie(cursor, "r", calls);
	if (!stream)
		delete cursor;
	return stream;
}

void TrackSource::onTexts(std::function<void(const StreamTexts&)> show)
{
	showTexts = std::move(show);
}
