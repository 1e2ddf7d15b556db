#pragma once
// The real box host driven line by line: the test writes a script line, and
// reads the screen the host prints for a `screen` line before it goes on, so
// it can change the file system between two keys at a known point.
#include <string>
#include <sys/types.h>

class LiveHost
{
public:
	// Starts the host with the plug-in and VOVEDADAV_CONFIG = config.
	explicit LiveHost(const std::string& config);
	~LiveHost();
	LiveHost(const LiveHost&) = delete;
	LiveHost& operator=(const LiveHost&) = delete;

	void send(const std::string& lines);
	// Sends `screen` and returns the dump once the host has printed it; empty
	// when the host ended first.
	std::string screen();
	// Ends the script and returns the host's exit status (128 + signal).
	int finish();

private:
	pid_t pid = -1;
	int script = -1; // write end of the script pipe
	int out = -1;    // the host's standard output
	std::string pending;
};
