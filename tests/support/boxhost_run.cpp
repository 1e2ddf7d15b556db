/*
 * Starts the box host as a child process, gathers both its output streams until it ends or is
 * killed at the deadline, and turns the result into something tests can check. The child's output
 * passes from two pipes into strings, from which the screen dumps are then cut, while the log is
 * read from a temporary file once the child is reaped. The remaining functions work on those
 * results alone, reducing a dump to its rows or a log to its sound lines.
 */
#include "support/boxhost_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sstream>

#include "support/tempdir.h"

namespace
{
std::vector<std::string> splitLines(const std::string& text)
{
	std::vector<std::string> lines;
	std::stringstream in(text);
	std::string line;
	while (std::getline(in, line))
		lines.push_back(line);
	return lines;
}

// A start marker inside an open dump drops what was gathered so far, and an end marker outside one
// is ignored, so a dump cut off by a kill is not returned.
std::vector<std::string> extractScreens(const std::string& out)
{
	std::vector<std::string> screens;
	std::string current;
	bool inside = false;
	for (const std::string& line : splitLines(out))
	{
		if (line == "--- screen ---")
		{
			inside = true;
			current.clear();
		}
		else if (line == "--- end ---" && inside)
		{
			inside = false;
			screens.push_back(current);
		}
		else if (inside)
			current += line + "\n";
	}
	return screens;
}
} // namespace

HostRun runBoxhost(const HostOptions& options)
{
	TempDir tmp;
	const std::string scriptFile = tmp.write("script", options.script);
	const std::string logFile = tmp / "host.log";

	std::vector<std::string> argv = {VOVE_BOXHOST, "--script", scriptFile, "--log", logFile};
	argv.insert(argv.end(), options.args.begin(), options.args.end());
	argv.push_back(options.plugin.empty() ? VOVE_PLUGIN : options.plugin);
	// Replaces everything built above except the program itself, which stays argv[0].
	if (!options.commandLine.empty())
	{
		argv = {VOVE_BOXHOST};
		argv.insert(argv.end(), options.commandLine.begin(), options.commandLine.end());
	}

	int outPipe[2], errPipe[2];
	// dup2 does not copy the close-on-exec flag, so the host keeps only descriptors 1 and 2 of
	// these pipes.
	if (pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC))
		return {};
	const pid_t pid = fork();
	if (pid == 0)
	{
		dup2(outPipe[1], 1);
		dup2(errPipe[1], 2);
		int devnull = open("/dev/null", O_RDONLY);
		dup2(devnull, 0);
		if (!options.config.empty())
			setenv("VOVEDADAV_CONFIG", options.config.c_str(), 1);
		for (const auto& [key, value] : options.env)
			setenv(key.c_str(), value.c_str(), 1);
		std::vector<char*> args;
		for (const std::string& a : argv)
			args.push_back(const_cast<char*>(a.c_str()));
		args.push_back(nullptr);
		execv(args[0], args.data());
		_exit(127);
	}
	// While this process held a write end, reading could never reach end of file.
	close(outPipe[1]);
	close(errPipe[1]);

	HostRun run;
	pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
	std::string* sinks[2] = {&run.out, &run.err};
	int open = 2;
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
	bool killed = false;
	int status = 0;
	bool ended = false;
	while (open > 0)
	{
		// Once the host has ended, what it wrote is in the pipes: they are
		// read to the end of that, not until every process that may hold
		// them closes them (under qemu-user a child can hang between fork
		// and exec with the host's descriptors).
		ended = ended || waitpid(pid, &status, WNOHANG) == pid;
		const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
		if (left.count() <= 0 && !killed && !ended)
		{
			kill(pid, SIGKILL);
			killed = true;
		}
		// At most a second, so that a silent host's end is still noticed by the next waitpid.
		const int wait = ended ? 0 : killed ? 1000 : static_cast<int>(std::min<long>(left.count(), 1000));
		const int ready = poll(fds, 2, wait);
		if (ready < 0 || (ready == 0 && ended))
			break;
		for (int i = 0; i < 2; ++i)
		{
			if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
				continue;
			char buffer[65536];
			const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
			if (n > 0)
				sinks[i]->append(buffer, static_cast<size_t>(n));
			else
			{
				close(fds[i].fd);
				// poll skips negative descriptors, and the cleanup below does too.
				fds[i].fd = -1;
				--open;
			}
		}
	}
	for (pollfd& f : fds)
		if (f.fd >= 0)
			close(f.fd);
	if (!ended)
		waitpid(pid, &status, 0);
	// A host killed at the deadline by SIGKILL (9) gives 137.
	run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	run.log = splitLines(readFile(logFile));
	run.screens = extractScreens(run.out);
	return run;
}

std::vector<std::string> screenLines(const std::string& screen)
{
	return splitLines(screen);
}

// Blank rows are dropped, so an index here is not a screen row number. "  Play list " has first 2
// and last 10, which keeps 9 characters.
std::vector<std::string> trimmedRows(const std::string& screen)
{
	std::vector<std::string> rows;
	for (const std::string& line : splitLines(screen))
	{
		const size_t first = line.find_first_not_of(' ');
		if (first == std::string::npos)
			continue;
		rows.push_back(line.substr(first, line.find_last_not_of(' ') - first + 1));
	}
	return rows;
}

bool hasRow(const std::string& screen, const std::string& text)
{
	for (const std::string& row : trimmedRows(screen))
		if (row.find(text) != std::string::npos)
			return true;
	return false;
}

long longestGapMs(const std::vector<std::string>& log)
{
	const std::string word = "sound-underrun ";
	long longest = 0;
	// rfind from position 0 matches only at the line's start; "sound-underrun 250" gives 250.
	for (const std::string& line : log)
		if (line.rfind(word, 0) == 0)
			longest = std::max(longest, std::stol(line.substr(word.size())));
	return longest;
}

std::vector<std::string> soundLines(const std::vector<std::string>& log)
{
	std::vector<std::string> lines;
	for (const std::string& line : log)
		if (line.rfind("sound-", 0) == 0 && line.rfind("sound-underrun ", 0) != 0)
			lines.push_back(line);
	return lines;
}
