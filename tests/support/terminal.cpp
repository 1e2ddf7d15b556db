/*
 * Starts a program as a child on a pseudo-terminal and collects in seen what it draws. The text
 * form of readUntil() is built on the condition form, and finish() drains the terminal through the
 * same loop with a condition that never holds. That loop appends to seen and sets closed; from
 * marks where the text found last ended, so the next search starts there.
 */
#include "support/terminal.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

PtyHost::PtyHost(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                 unsigned short columns, unsigned short rows)
{
	std::vector<char*> args;
	for (const std::string& a : argv)
		args.push_back(const_cast<char*>(a.c_str()));
	args.push_back(nullptr);
	winsize size{};
	size.ws_col = columns;
	size.ws_row = rows;
	pid = forkpty(&master, nullptr, nullptr, &size);
	if (pid == 0)
	{
		for (const auto& [name, value] : env)
			setenv(name.c_str(), value.c_str(), 1);
		// Returns only when it failed; the child then ends with 127 instead of running on as a
		// second copy of the test.
		execv(args[0], args.data());
		_exit(127);
	}
}

PtyHost::~PtyHost()
{
	if (pid > 0)
	{
		kill(pid, SIGKILL);
		waitpid(pid, nullptr, 0);
	}
	if (master >= 0)
		close(master);
}

bool PtyHost::readUntil(const std::function<bool()>& done, int lookMs)
{
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
	while (!done())
	{
		const auto left =
		    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
		if (left <= 0 || closed)
			return false;
		pollfd fd{master, POLLIN, 0};
		const int ready = poll(&fd, 1, static_cast<int>(lookMs < 0 ? left : std::min<long>(left, lookMs)));
		if (ready < 0)
			return false;
		if (ready == 0)
			continue;
		char bytes[4096];
		const ssize_t got = read(master, bytes, sizeof bytes);
		if (got <= 0)
		{
			closed = true; // EIO: the program and its terminal are gone
			return done();
		}
		seen.append(bytes, static_cast<size_t>(got));
	}
	return true;
}

bool PtyHost::readUntil(const std::string& text)
{
	if (!readUntil([&] { return seen.find(text, from) != std::string::npos; }))
		return false;
	// Past the match, so that waiting for the same text again needs it drawn again.
	from = seen.find(text, from) + text.size();
	return true;
}

void PtyHost::signal(int number)
{
	ASSERT_EQ(kill(pid, number), 0);
}

void PtyHost::type(const std::string& keys)
{
	ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

void PtyHost::resize(unsigned short columns, unsigned short rows)
{
	winsize size{};
	size.ws_col = columns;
	size.ws_row = rows;
	ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
}

int PtyHost::finish()
{
	readUntil([] { return false; }); // to the end
	if (!closed)
		kill(pid, SIGKILL);
	int status = 0;
	if (waitpid(pid, &status, 0) != pid)
		return -1;
	// The child has been waited for: the destructor must not signal or wait for this id again.
	pid = -1;
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
