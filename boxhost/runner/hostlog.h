#pragma once
// The host's event log (--log): one line per event, written through at once so
// that nothing is lost when the host is killed. A script's `wait` watches the
// events too, with or without a log file.
#include <cstdarg>
#include <string>
#include <vector>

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

// From the first call on, the first word of every event is kept until taken;
// the returned descriptor becomes readable after each event (any thread may
// log). takeEventWords() returns the words kept since its last call, oldest
// first, and clears the descriptor.
int eventNotifier();
std::vector<std::string> takeEventWords();
} // namespace boxhost

// The sound device's events ("sound-open 44100 2", ...), looked up by the ALSA
// plug-in of the box host in the running process.
extern "C" void boxhost_sound_event(const char* line);
