#pragma once
// The real box host driven line by line: the test writes the script as it goes
// and reads the host's events (its log, sent to standard output) and the screens
// it prints as they come, so it can act between two keys at a known point.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

inline bool startsWith(const std::string& s, const std::string& start)
{
	return s.compare(0, start.size(), start) == 0;
}

// How many of `lines` start with `start`.
inline long count(const std::vector<std::string>& lines, const std::string& start)
{
	long n = 0;
	for (const std::string& line : lines)
		n += startsWith(line, start);
	return n;
}

class LiveHost
{
public:
	// Starts the host with the plug-in, VOVEDADAV_CONFIG = config and the
	// further options args; its standard error goes into errFile when given.
	explicit LiveHost(const std::string& config, const std::vector<std::string>& args = {},
	                  const std::string& errFile = "");
	~LiveHost();
	LiveHost(const LiveHost&) = delete;
	LiveHost& operator=(const LiveHost&) = delete;

	// Sends script lines; the last one's line end is added.
	void send(const std::string& lines);
	// Reads the host's lines up to the next one that `match` accepts and
	// returns it; empty when the host ended first, or after a minute so that a
	// broken test fails instead of hanging.
	std::string until(const std::function<bool(const std::string&)>& match);
	// The same up to the next line that starts with `start`.
	std::string until(const std::string& start);
	// Sends `screen` and returns the dump once the host has printed it; empty
	// when the host ended first.
	std::string screen();
	// Ends the script, reads what is left and gives the exit status (128 +
	// signal); -1 when the host has not ended within a minute.
	int finish();

	pid_t processId() const { return pid; }

	std::vector<std::string> lines; // everything read so far

private:
	pid_t pid = -1;
	int script = -1; // write end of the script pipe
	int events = -1; // the host's standard output
	std::string pending;
};
