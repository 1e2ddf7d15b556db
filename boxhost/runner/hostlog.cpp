/*
 * Turns printf-style events into lines of the log file and, once somebody watches, into a queue of
 * first words with an eventfd to wake the watcher. One mutex covers the file, the queue and the
 * descriptor, so any thread may log. An event is formatted only when at least one of the two
 * outlets exists.
 */
#include "runner/hostlog.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "front/printable.h"

namespace
{
std::mutex logMutex;
FILE* logFile = nullptr;
int notifier = -1;                  // eventfd, once someone watches the events
std::vector<std::string> eventWords; // first words not yet taken
} // namespace

bool boxhost::openLog(const std::string& path, std::string& error)
{
	FILE* file = std::fopen(path.c_str(), "we");
	if (!file)
	{
		error = path + ": " + std::strerror(errno);
		return false;
	}
	std::lock_guard<std::mutex> lock(logMutex);
	if (logFile)
		std::fclose(logFile);
	logFile = file;
	return true;
}

bool boxhost::formatText(std::string& text, const char* fmt, va_list args)
{
	char* formatted = nullptr;
	if (vasprintf(&formatted, fmt, args) < 0)
		return false;
	text = formatted;
	std::free(formatted);
	return true;
}

bool boxhost::logIsOpen()
{
	std::lock_guard<std::mutex> lock(logMutex);
	return logFile != nullptr;
}

void boxhost::logEvent(const char* fmt, ...)
{
	// The mutex is not recursive: nothing called from here on may log or ask logIsOpen().
	std::lock_guard<std::mutex> lock(logMutex);
	if (!logFile && notifier < 0)
		return;
	va_list args;
	va_start(args, fmt);
	std::string text;
	const bool formatted = formatText(text, fmt, args);
	va_end(args);
	if (!formatted)
		return;
	if (notifier >= 0)
	{
		// "sound-open 44100 2" is kept as "sound-open"; an event without a blank or newline is
		// kept whole.
		eventWords.push_back(text.substr(0, text.find_first_of(" \n")));
		const uint64_t one = 1;
		(void)!write(notifier, &one, sizeof one);
	}
	if (!logFile)
		return;
	const std::string line = printable(text) + "\n";
	std::fwrite(line.data(), 1, line.size(), logFile);
	std::fflush(logFile);
}

int boxhost::eventNotifier()
{
	std::lock_guard<std::mutex> lock(logMutex);
	if (notifier < 0)
		notifier = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
	return notifier;
}

std::vector<std::string> boxhost::takeEventWords()
{
	std::lock_guard<std::mutex> lock(logMutex);
	uint64_t count = 0;
	if (notifier >= 0)
		(void)!read(notifier, &count, sizeof count);
	std::vector<std::string> words;
	// The counter was reset under this same lock, so a word queued later makes the descriptor
	// readable again.
	words.swap(eventWords);
	return words;
}

void boxhost_sound_event(const char* line)
{
	boxhost::logEvent("%s", line);
}
