/*
 * Runs the player helper as a child process and talks to it over two pipes, one line per command
 * and one per answer. The constructor builds the child's environment and starts it; `command`
 * writes a line and reads until the answer; `finish` closes the input, gathers what is left and
 * reaps the child. Output not yet split into lines waits in `pending` between calls. Standard
 * error goes to a temporary file, read only in `finish`.
 */
#include "players/player_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "support/tempdir.h"

namespace
{
// Long enough for a sanitizer build on a loaded machine.
constexpr int answerTimeoutMs = 300000;

// Keeps what the caller's environment already sets: with "a=1" there, the result is "a=1:" and
// then `value`; unset or empty gives `value` alone.
std::string appended(const char* name, const std::string& value, const char* separator)
{
	const char* old = std::getenv(name);
	return old && *old ? std::string(old) + separator + value : value;
}
} // namespace

void writeAsoundrc(const std::string& home, const std::string& file, bool truncate)
{
	std::ofstream(home + "/.asoundrc") << "pcm.!default { type file; slave.pcm \"null\"; file \"" << file
	                                   << "\"; format \"raw\"; truncate " << (truncate ? "true" : "false")
	                                   << " }\n";
}

bool contains(const std::vector<std::string>& lines, const std::string& line)
{
	return std::find(lines.begin(), lines.end(), line) != lines.end();
}

PlayerProcess::PlayerProcess(const std::string& home)
{
	char errName[] = "/tmp/player-run-err-XXXXXX";
	const int errFd = mkstemp(errName);
	errFile = errName;
	int in[2], out[2];
	if (errFd < 0 || pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
		throw std::runtime_error("pipes for player_run");
	std::vector<std::string> env;
	for (char** e = environ; *e; ++e)
	{
		const std::string entry = *e;
		const std::string name = entry.substr(0, entry.find('='));
		// Dropped here so that the entries added below are the only ones of their name; with an
		// empty `home` the child gets no HOME or LD_PRELOAD.
		if (name != "HOME" && name != "LD_PRELOAD" && name != "ASAN_OPTIONS" && name != "LSAN_OPTIONS")
			env.push_back(entry);
	}
	if (!home.empty())
	{
		env.push_back("HOME=" + home);
		env.push_back(std::string("LD_PRELOAD=") + VOVE_AOSS);
		env.push_back("ASAN_OPTIONS=" + appended("ASAN_OPTIONS", "verify_asan_link_order=0", ":"));
	}
	// Quiet about the suppressions used: standard error is compared.
	env.push_back("LSAN_OPTIONS=" + appended("LSAN_OPTIONS",
	                                         std::string("print_suppressions=0:suppressions=") +
	                                             VOVE_SOURCE_DIR "/tests/lsan.supp",
	                                         ":"));
	// These point into the strings of `env`, which must not change until execve.
	std::vector<char*> envp;
	for (std::string& e : env)
		envp.push_back(e.data());
	envp.push_back(nullptr);

	pid = fork();
	if (pid == 0)
	{
		dup2(in[0], 0);
		dup2(out[1], 1);
		dup2(errFd, 2);
		char* argv[] = {const_cast<char*>(VOVE_PLAYER_RUN), nullptr};
		execve(argv[0], argv, envp.data());
		_exit(127);
	}
	// The parent must give up its copy of the output's write end, or reads would never see the
	// child's end.
	close(in[0]);
	close(out[1]);
	close(errFd);
	toChild = in[1];
	fromChild = out[0];
}

PlayerProcess::~PlayerProcess()
{
	if (pid > 0)
	{
		kill(pid, SIGKILL);
		waitpid(pid, nullptr, 0);
	}
	if (toChild >= 0)
		close(toChild);
	if (fromChild >= 0)
		close(fromChild);
	unlink(errFile.c_str());
}

// False on timeout, error or end of output; the timeout starts anew with each poll.
bool PlayerProcess::readLine(std::string& line, int drainFd, std::string* drained)
{
	for (;;)
	{
		const size_t end = pending.find('\n');
		if (end != std::string::npos)
		{
			line = pending.substr(0, end);
			pending.erase(0, end + 1);
			return true;
		}
		pollfd fds[2] = {{fromChild, POLLIN, 0}, {drainFd, POLLIN, 0}};
		const int ready = poll(fds, drainFd >= 0 ? 2 : 1, answerTimeoutMs);
		if (ready <= 0)
			return false;
		char buffer[65536];
		// A child blocked on a full device FIFO could not answer, so it is emptied during the
		// wait.
		if (drainFd >= 0 && (fds[1].revents & POLLIN))
		{
			const ssize_t got = read(drainFd, buffer, sizeof buffer);
			if (got > 0)
				drained->append(buffer, static_cast<size_t>(got));
		}
		// After the child's exit POLLHUP may come alone; the read then returns 0 and ends the
		// loop.
		if (fds[0].revents & (POLLIN | POLLHUP))
		{
			const ssize_t got = read(fromChild, buffer, sizeof buffer);
			if (got <= 0)
				return false;
			pending.append(buffer, static_cast<size_t>(got));
		}
	}
}

std::string PlayerProcess::command(const std::string& text, int drainFd, std::string* drained)
{
	const std::string line = text + "\n";
	if (write(toChild, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
		return "<no player_run>";
	std::string answer;
	while (readLine(answer, drainFd, drained))
	{
		// "> play 1" is returned as "play 1"; lines before it are kept as messages.
		if (answer.rfind("> ", 0) == 0)
			return answer.substr(2);
		messages.push_back(answer);
	}
	return "<no answer>";
}

int PlayerProcess::finish()
{
	// End of input makes the child leave its command loop, so this precedes the reading and
	// waiting.
	close(toChild);
	toChild = -1;
	std::string line;
	while (readLine(line, -1, nullptr))
		messages.push_back(line);
	int status = 0;
	waitpid(pid, &status, 0);
	// Keeps the destructor from signalling an id already reaped.
	pid = -1;
	err = readFile(errFile);
	// Death by signal 9 gives 137.
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
