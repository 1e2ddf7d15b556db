#pragma once
// The host's event log (--log): one line per event, written through at once so
// that nothing is lost when the host is killed.
#include <cstdarg>
#include <string>

namespace boxhost
{
bool openLog(const std::string& path, std::string& error);
bool logIsOpen();
// One event line; control bytes inside it are written as visible escapes
// (printable()), so that every event stays on one line. Nothing is written
// while no log is open.
void logEvent(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// printf-style formatting into a string; false when the format fails.
bool formatText(std::string& text, const char* fmt, va_list args) __attribute__((format(printf, 2, 0)));
} // namespace boxhost
