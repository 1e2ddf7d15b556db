/*
 * Starts child processes, reaps them and reads what they print. A child's result stays -1 until
 * waitpid has collected it; from then on the stored value answers each question about its end.
 * Waiting, polling and stopping share one reaping loop, and stopping goes from SIGTERM to SIGKILL
 * when the grace runs out.
 */
#include "support/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

using Clock = std::chrono::steady_clock;

Child::Child(const std::vector<std::string>& argv, int in, int out, int err, const std::string& dir)
{
	// Everything the child needs is made before fork: after it, in a process
	// with threads, only plain system calls are safe.
	std::vector<char*> args;
	for (const std::string& a : argv)
		args.push_back(const_cast<char*>(a.c_str()));
	args.push_back(nullptr);
	const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
	id = fork();
	if (id < 0)
	{
		close(null);
		throw std::runtime_error("fork failed");
	}
	if (id == 0)
	{
		const int fds[3] = {in, out, err};
		// The copies made by dup2 stay open across exec, though the null descriptor itself is
		// close-on-exec.
		for (int i = 0; i < 3; ++i)
			dup2(fds[i] < 0 ? null : fds[i], i);
		if (!dir.empty() && chdir(dir.c_str()) != 0)
			_exit(127);
		execvp(args[0], args.data());
		_exit(127);
	}
	close(null);
}

// waitpid comes before the deadline check, so a bound of 0 still looks once. Nothing is also
// returned when waitpid fails.
std::optional<int> reapWithin(pid_t pid, std::chrono::milliseconds bound)
{
	// No descriptor tells a child's end on every kernel the tests run on:
	// looked at every 5 ms, up to the bound.
	const Clock::time_point deadline = Clock::now() + bound;
	for (;;)
	{
		int status = 0;
		const pid_t got = waitpid(pid, &status, WNOHANG);
		if (got == pid)
			return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
		if (got < 0 || Clock::now() >= deadline)
			return std::nullopt;
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
}

bool Child::ended()
{
	return waitEnd(std::chrono::milliseconds(0));
}

bool Child::waitEnd(std::chrono::milliseconds bound)
{
	// Once reaped, the id may belong to another process, so it is not waited for again.
	if (result >= 0)
		return true;
	if (const std::optional<int> status = reapWithin(id, bound))
		result = *status;
	return result >= 0;
}

int Child::stop(std::chrono::milliseconds grace)
{
	// kill with -1 would signal every process this one may reach, hence the check of the id.
	if (id <= 0 || ended())
		return result;
	kill(id, SIGTERM);
	if (!waitEnd(grace))
	{
		kill(id, SIGKILL);
		int status = 0;
		// SIGKILL cannot be caught or ignored, so this wait has no bound.
		waitpid(id, &status, 0);
		result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	}
	return result;
}

std::unique_ptr<Child> startLogged(const std::vector<std::string>& argv, const std::string& logPath)
{
	const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	if (log < 0)
		throw std::runtime_error("cannot write " + logPath);
	// Both streams share one open file and its offset, so neither overwrites the other.
	auto child = std::make_unique<Child>(argv, -1, log, log);
	close(log);
	return child;
}

// Lines already queued are returned even after the deadline. A chunk "a\nb\nc" queues a and b and
// keeps c in the buffer until its newline comes.
std::optional<std::string> LineReader::next(Clock::time_point deadline)
{
	while (lines.empty())
	{
		const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
		if (left.count() <= 0)
			return std::nullopt;
		pollfd p{fd, POLLIN, 0};
		const int ready = poll(&p, 1, static_cast<int>(left.count()));
		if (ready < 0 && errno == EINTR)
			continue;
		if (ready <= 0)
			return std::nullopt;
		char chunk[4096];
		const ssize_t n = ::read(fd, chunk, sizeof chunk);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return std::nullopt;
		buffer.append(chunk, static_cast<size_t>(n));
		size_t newline;
		while ((newline = buffer.find('\n')) != std::string::npos)
		{
			lines.push_back(buffer.substr(0, newline));
			buffer.erase(0, newline + 1);
		}
	}
	std::string line = lines.front();
	lines.pop_front();
	return line;
}

Pipe::Pipe()
{
	int fds[2];
	if (pipe2(fds, O_CLOEXEC) != 0)
		throw std::runtime_error("pipe failed");
	read = fds[0];
	write = fds[1];
}

Pipe::~Pipe()
{
	closeRead();
	closeWrite();
}

void Pipe::closeRead()
{
	if (read >= 0)
		close(read);
	// Marks the end as closed, so the destructor does not close a number that may since have been
	// reused.
	read = -1;
}

void Pipe::closeWrite()
{
	if (write >= 0)
		close(write);
	write = -1;
}
