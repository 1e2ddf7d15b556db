/*
 * Keeps one process-wide log file behind a mutex, so that threads logging at the same time do not
 * mix their lines. logEvent formats, escapes and writes its line while holding the lock, and does
 * nothing until openLog has succeeded.
 */
#include "hostlog.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "printable.h"

namespace
{
std::mutex logMutex;
FILE* logFile = nullptr;
} // namespace

bool boxhost::openLog(const std::string& path, std::string& error)
{
	// The new file is opened before the old one is closed, so a failed open leaves the current log
	// in use.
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
	// On failure text is left unchanged.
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
	std::lock_guard<std::mutex> lock(logMutex);
	if (!logFile)
		return;
	va_list args;
	va_start(args, fmt);
	std::string text;
	const bool formatted = formatText(text, fmt, args);
	va_end(args);
	if (!formatted)
		return;
	const std::string line = printable(text) + "\n";
	std::fwrite(line.data(), 1, line.size(), logFile);
	std::fflush(logFile);
}
