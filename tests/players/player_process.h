#pragma once
// The player_run helper in a child process, with or without the OSS wrapper
// and ALSA's file PCM in front of it.
#include <sys/types.h>

#include <string>
#include <vector>

class PlayerProcess
{
public:
	// `home` holds the generated .asoundrc; empty: no wrapper, so the device
	// does not exist.
	explicit PlayerProcess(const std::string& home);
	~PlayerProcess();
	PlayerProcess(const PlayerProcess&) = delete;
	PlayerProcess& operator=(const PlayerProcess&) = delete;

	// Sends one command and returns its answer without the "> ". While
	// waiting, bytes arriving on `drainFd` are appended to `drained`.
	std::string command(const std::string& line, int drainFd = -1, std::string* drained = nullptr);
	// Closes the commands, collects the rest and returns the exit status.
	int finish();

	std::vector<std::string> messages; // the players' lines on standard output
	std::string err;                   // standard error, after finish()

private:
	bool readLine(std::string& line, int drainFd, std::string* drained);

	pid_t pid = -1;
	int toChild = -1;
	int fromChild = -1;
	std::string errFile;
	std::string pending;
};

// An ALSA configuration under `home` that writes the device's bytes to
// `file` (a second opening writes file.0001 unless `truncate`).
void writeAsoundrc(const std::string& home, const std::string& file, bool truncate = false);

bool contains(const std::vector<std::string>& lines, const std::string& line);
