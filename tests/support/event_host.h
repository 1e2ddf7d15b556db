#pragma once
// The box host driven line by line: the test writes the script as it goes and
// reads the host's events (its log, sent to standard output) as they come.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/boxhost_run.h"

inline bool startsWith(const std::string& s, const std::string& start)
{
	return s.compare(0, start.size(), start) == 0;
}

// The lines of `lines` that start with `start`.
inline long count(const std::vector<std::string>& lines, const std::string& start)
{
	long n = 0;
	for (const std::string& line : lines)
		n += startsWith(line, start);
	return n;
}

// Whether a row of the screen dump holds `text`.
inline bool hasRow(const std::string& screen, const std::string& text)
{
	for (const std::string& row : trimmedRows(screen))
		if (row.find(text) != std::string::npos)
			return true;
	return false;
}

class EventHost
{
public:
	EventHost(const std::string& config, const std::string& capture, const std::string& errFile)
	{
		int in[2], out[2];
		if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC))
			return;
		pid = fork();
		if (pid == 0)
		{
			dup2(in[0], 0);
			dup2(out[1], 1);
			dup2(open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
			setenv("VOVEDADAV_CONFIG", config.c_str(), 1);
			execl(VOVE_BOXHOST, VOVE_BOXHOST, "--script", "-", "--log", "/dev/stdout", "--realtime", "--audio-out",
			      capture.c_str(), VOVE_PLUGIN, static_cast<char*>(nullptr));
			_exit(127);
		}
		close(in[0]);
		close(out[1]);
		script = in[1];
		events = out[0];
	}

	~EventHost()
	{
		if (pid > 0)
		{
			kill(pid, SIGKILL);
			finish();
		}
	}

	void send(const std::string& line)
	{
		const std::string text = line + "\n";
		ASSERT_EQ(write(script, text.data(), text.size()), static_cast<ssize_t>(text.size()));
	}

	// Reads the host's lines up to the next one that `match` accepts and
	// returns it; empty when the host ended first, or after a minute so that a
	// broken test fails instead of hanging.
	std::string until(const std::function<bool(const std::string&)>& match)
	{
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
		for (;;)
		{
			const size_t end = pending.find('\n');
			if (end != std::string::npos)
			{
				const std::string line = pending.substr(0, end);
				pending.erase(0, end + 1);
				lines.push_back(line);
				if (match(line))
					return line;
				continue;
			}
			const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
			pollfd p = {events, POLLIN, 0};
			if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
				return "";
			char buffer[4096];
			const ssize_t n = read(events, buffer, sizeof buffer);
			if (n <= 0)
				return "";
			pending.append(buffer, static_cast<size_t>(n));
		}
	}

	std::string until(const std::string& start)
	{
		return until([&](const std::string& line) { return startsWith(line, start); });
	}

	// Sends `screen` and returns the dump once the host has printed it; empty
	// when the host ended first.
	std::string screen()
	{
		send("screen");
		std::string dump;
		bool inside = false;
		const std::string end = until([&](const std::string& line) {
			if (line == "--- end ---")
				return inside;
			if (inside)
				dump += line + "\n";
			inside |= line == "--- screen ---";
			return false;
		});
		return end.empty() ? "" : dump;
	}

	// Ends the script, reads what is left and gives the exit status.
	int finish()
	{
		if (script >= 0)
			close(script);
		script = -1;
		until([](const std::string&) { return false; });
		int status = 0;
		waitpid(pid, &status, 0);
		pid = -1;
		close(events);
		return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	}

	pid_t processId() const { return pid; }

	std::vector<std::string> lines; // everything read so far

private:
	pid_t pid = -1;
	int script = -1;
	int events = -1;
	std::string pending;
};
