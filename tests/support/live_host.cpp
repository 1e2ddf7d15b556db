/*
 * Runs the host as a child process with a pipe into its standard input and another from its
 * standard output. send() writes the script; until() reads the output, cuts it into lines and
 * records them in `lines`, and screen() and finish() are built on it. A line passed over in one
 * search is not offered to the next, so waits must follow the order of the host's output.
 */
#include "support/live_host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <optional>

#include "support/child.h"

LiveHost::LiveHost(const std::string& config, const std::vector<std::string>& args, const std::string& errFile)
{
	std::vector<std::string> words = {VOVE_BOXHOST, "--script", "-", "--log", "/dev/stdout"};
	words.insert(words.end(), args.begin(), args.end());
	words.push_back(VOVE_PLUGIN);
	// argv points into the strings of `words`, which must not change from here until execv.
	std::vector<char*> argv;
	for (std::string& word : words)
		argv.push_back(&word[0]);
	argv.push_back(nullptr);
	int in[2], out[2];
	// Close-on-exec leaves the host just its dup2 copies. If it also held the write end of its own
	// script, closing `script` would never give it an end of input.
	if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
		return;
	pid = fork();
	if (pid == 0)
	{
		dup2(in[0], 0);
		dup2(out[1], 1);
		if (!errFile.empty())
			dup2(open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
		setenv("VOVEDADAV_CONFIG", config.c_str(), 1);
		execv(argv[0], argv.data());
		_exit(127);
	}
	// While the parent kept out[1] open, reading `events` could not reach the end of file.
	close(in[0]);
	close(out[1]);
	script = in[1];
	events = out[0];
	signal(SIGPIPE, SIG_IGN); // a host that ended takes no more lines
}

LiveHost::~LiveHost()
{
	if (pid > 0)
	{
		// Killed first, so that finish() need not wait for the script to run out.
		kill(pid, SIGKILL);
		finish();
	}
}

void LiveHost::send(const std::string& lines)
{
	const std::string text = lines + "\n";
	for (size_t done = 0; done < text.size();)
	{
		// A pipe may take part of the text, so the rest is sent in further rounds. A failed write
		// drops what is left without a report.
		const ssize_t n = write(script, text.data() + done, text.size() - done);
		if (n <= 0)
			return;
		done += static_cast<size_t>(n);
	}
}

std::string LiveHost::until(const std::function<bool(const std::string&)>& match)
{
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
	for (;;)
	{
		// Lines already buffered are matched before the clock or the pipe is looked at; one read
		// may bring several.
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
		const auto left =
		    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
		pollfd p = {events, POLLIN, 0};
		if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
			return "";
		char buffer[4096];
		const ssize_t n = read(events, buffer, sizeof buffer);
		// Text without a line end at the end of the output stays in `pending` and is never
		// matched.
		if (n <= 0)
			return "";
		pending.append(buffer, static_cast<size_t>(n));
	}
}

std::string LiveHost::until(const std::string& start)
{
	return until([&](const std::string& line) { return line.compare(0, start.size(), start) == 0; });
}

std::string LiveHost::screen()
{
	send("screen");
	std::string dump;
	bool inside = false;
	// An end marker counts only after a start marker. `inside` is set after the append, which
	// keeps the start marker out of the dump.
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

int LiveHost::finish()
{
	if (script >= 0)
		close(script);
	script = -1;
	if (events >= 0)
	{
		// Matches nothing, so it reads to the end of the output and a host with much left to print
		// does not block on a full pipe.
		until([](const std::string&) { return false; });
		close(events);
		events = -1;
	}
	// A process whose thread waits in the kernel (a file system that does not
	// answer) cannot be reaped, even killed: after a minute the test fails
	// instead of hanging.
	if (pid > 0)
		if (const std::optional<int> status = reapWithin(pid, std::chrono::minutes(1)))
		{
			// Forgetting the process id keeps the destructor from signalling a number that may
			// belong to another process by then.
			pid = -1;
			return *status;
		}
	return -1;
}
