/*
 * Puts pipes in place of descriptors 1 and 2 and lets a reader thread cut what arrives into lines,
 * each passed on as a log event. captureOutput() builds the one Capture, moves std::cout and
 * std::cerr onto copies of the old descriptors and starts the thread; releaseOutput() stops and
 * joins it before undoing those steps. The latest err line is also kept under a mutex and
 * signalled through an eventfd, for takeLastError().
 */
#include "runner/pluginoutput.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ext/stdio_filebuf.h>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "runner/hostlog.h"
#include "front/printable.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BOXHOST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define BOXHOST_SANITIZED 1
#endif
#endif
#ifdef BOXHOST_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

namespace
{
struct Stream
{
	Stream(const char* word, int target) : word(word), target(target) {}
	const char* word; // "out" or "err"
	int target;       // 1 or 2
	int saved = -1;   // the terminal's descriptor
	int pipe = -1;    // read end
	// Bytes read after the last newline, held until the rest of their line comes or the reading
	// ends.
	std::string partial;
};

struct Capture
{
	Stream streams[2] = {{"out", STDOUT_FILENO}, {"err", STDERR_FILENO}};
	bool echoErrors = false;
	int stop = -1;     // eventfd: the reader drains the pipes and ends
	int notifier = -1; // eventfd: an err line came
	std::thread reader;
	FILE* out = nullptr;
	FILE* err = nullptr;
	std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> outBuf, errBuf;
	std::streambuf* oldOut = nullptr;
	std::streambuf* oldErr = nullptr;
	std::mutex lastMutex;
	std::string lastError;
	bool lastErrorNew = false;
};
Capture* capture = nullptr;

void emit(Capture& c, Stream& s, const std::string& line)
{
	boxhost::logEvent("%s %s", s.word, line.c_str());
	if (s.target != STDERR_FILENO)
		return;
	if (c.echoErrors)
	{
		// Goes to the saved descriptor because descriptor 2 is the pipe by now: written there, the
		// line would come back to this thread.
		const std::string echoed = boxhost::printable(line) + "\n";
		(void)!write(s.saved, echoed.data(), echoed.size());
	}
	{
		std::lock_guard<std::mutex> lock(c.lastMutex);
		c.lastError = line;
		c.lastErrorNew = true;
	}
	// Signalled only after the line is stored, so that whoever wakes finds it.
	const uint64_t one = 1;
	(void)!write(c.notifier, &one, sizeof one);
}

// false at the end of the pipe.
bool readSome(Capture& c, Stream& s)
{
	char buffer[4096];
	const ssize_t got = read(s.pipe, buffer, sizeof buffer);
	// An interrupted read counts as success, so that the caller polls again.
	if (got <= 0)
		return got < 0 && errno == EINTR;
	s.partial.append(buffer, static_cast<size_t>(got));
	size_t end;
	// A chunk "a\nb\nc" gives the lines "a" and "b" and leaves "c" in partial.
	while ((end = s.partial.find('\n')) != std::string::npos)
	{
		emit(c, s, s.partial.substr(0, end));
		s.partial.erase(0, end + 1);
	}
	return true;
}

void readLines(Capture& c)
{
	bool stopping = false;
	while (true)
	{
		pollfd fds[3] = {{c.streams[0].pipe, POLLIN, 0}, {c.streams[1].pipe, POLLIN, 0}, {c.stop, POLLIN, 0}};
		// Before the stop, poll waits without limit on all three descriptors. Afterwards the stop
		// descriptor is left out, as it stays readable, and the zero timeout lets a round without
		// data end the loop.
		if (poll(fds, stopping ? 2 : 3, stopping ? 0 : -1) < 0)
		{
			if (errno == EINTR)
				continue;
			break;
		}
		bool read = false;
		for (int i = 0; i < 2; ++i)
			if (fds[i].revents & POLLIN)
				read = readSome(c, c.streams[i]) || read;
		if (!stopping && (fds[2].revents & POLLIN))
			stopping = true;
		else if (stopping && !read)
			break; // drained: children may still hold the pipes open
	}
	// Text that never got its newline is still logged as a line.
	for (Stream& s : c.streams)
		if (!s.partial.empty())
			emit(c, s, s.partial);
}
} // namespace

bool boxhost::captureOutput(bool echoErrors, std::string& error)
{
	if (capture)
		return true;
	auto c = std::make_unique<Capture>();
	c->echoErrors = echoErrors;
	c->stop = eventfd(0, EFD_CLOEXEC);
	c->notifier = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
	for (Stream& s : c->streams)
	{
		int ends[2];
		// Copies are numbered from 3 up, so they cannot land on a standard descriptor.
		s.saved = fcntl(s.target, F_DUPFD_CLOEXEC, 3);
		if (s.saved < 0 || pipe2(ends, O_CLOEXEC) != 0)
		{
			error = "cannot capture the plug-in's output";
			return false;
		}
		s.pipe = ends[0];
		// What stdio still buffers belongs to the old target and must leave before dup2() switches
		// it.
		std::fflush(nullptr);
		dup2(ends[1], s.target); // without close-on-exec: children write there too
		close(ends[1]);
	}
	if (c->stop < 0 || c->notifier < 0)
	{
		error = "cannot capture the plug-in's output";
		return false;
	}
	// The host's own messages go where standard output and error went before.
	std::cout.flush();
	std::cerr.flush();
	c->out = fdopen(c->streams[0].saved, "w");
	c->err = fdopen(c->streams[1].saved, "w");
	setvbuf(c->err, nullptr, _IONBF, 0);
	c->outBuf = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(c->out, std::ios::out);
	c->errBuf = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(c->err, std::ios::out);
	c->oldOut = std::cout.rdbuf(c->outBuf.get());
	c->oldErr = std::cerr.rdbuf(c->errBuf.get());
#ifdef BOXHOST_SANITIZED
	// A sanitizer's report must reach the terminal even when the host dies of it.
	__sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(c->streams[1].saved)));
#endif
	// release() gives up ownership without moving the object, so the thread's reference stays
	// good.
	Capture& ref = *c;
	c->reader = std::thread([&ref] { readLines(ref); });
	capture = c.release();
	return true;
}

void boxhost::releaseOutput()
{
	if (!capture)
		return;
	Capture& c = *capture;
	std::cout.flush();
	// Flushed into the pipes before the stop is signalled, so that the reader still drains it.
	std::fflush(stdout);
	std::fflush(stderr);
	const uint64_t one = 1;
	(void)!write(c.stop, &one, sizeof one);
	// From here on no other thread uses the pipes or the saved descriptors, so they can be closed.
	c.reader.join();
	std::cout.rdbuf(c.oldOut);
	std::cerr.rdbuf(c.oldErr);
	for (Stream& s : c.streams)
	{
		dup2(s.saved, s.target);
		close(s.pipe);
	}
#ifdef BOXHOST_SANITIZED
	__sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(STDERR_FILENO)));
#endif
	// The buffers write through c.out and c.err and so must go first; closing those also closes
	// the saved descriptors.
	c.outBuf.reset();
	c.errBuf.reset();
	std::fclose(c.out);
	std::fclose(c.err);
	close(c.stop);
	close(c.notifier);
	delete capture;
	capture = nullptr;
}

FILE* boxhost::hostOutput()
{
	return capture ? capture->out : stdout;
}

int boxhost::errorNotifier()
{
	return capture ? capture->notifier : -1;
}

bool boxhost::takeLastError(std::string& line)
{
	if (!capture)
		return false;
	// Cleared before the line is taken: an err line arriving in between leaves the descriptor
	// readable, which costs at most a spare wake-up, not a lost line.
	uint64_t count = 0;
	(void)!read(capture->notifier, &count, sizeof count);
	std::lock_guard<std::mutex> lock(capture->lastMutex);
	if (!capture->lastErrorNew)
		return false;
	line = capture->lastError;
	capture->lastErrorNew = false;
	return true;
}
