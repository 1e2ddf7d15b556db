/*
 * Runs the box host as a child between two pipes, one carrying script lines in and one its output
 * back. Asking for a screen blocks until the whole dump arrives, which keeps test and host in
 * step. Finishing closes the script first, then drains the output and reaps the child.
 */
#include "live_host.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

LiveHost::LiveHost(const std::string& config)
{
	int in[2], output[2];
	if (pipe2(in, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
		return;
	pid = fork();
	if (pid == 0)
	{
		// The duplicates lack O_CLOEXEC, so they survive the exec while the pipes' own descriptors
		// close.
		dup2(in[0], 0);
		dup2(output[1], 1);
		setenv("VOVEDADAV_CONFIG", config.c_str(), 1);
		execl(VOVE_BOXHOST, VOVE_BOXHOST, "--script", "-", VOVE_PLUGIN, static_cast<char*>(nullptr));
		_exit(127);
	}
	close(in[0]);
	// Otherwise reads would never see end of file after the host ends.
	close(output[1]);
	script = in[1];
	out = output[0];
	// Writing to an ended host then fails with an error instead of killing the test.
	signal(SIGPIPE, SIG_IGN);
}

LiveHost::~LiveHost()
{
	if (pid > 0)
	{
		kill(pid, SIGKILL);
		finish();
	}
}

void LiveHost::send(const std::string& lines)
{
	for (size_t done = 0; done < lines.size();)
	{
		const ssize_t n = write(script, lines.data() + done, lines.size() - done);
		if (n <= 0)
			return;
		done += static_cast<size_t>(n);
	}
}

std::string LiveHost::screen()
{
	send("screen\n");
	const std::string begin = "--- screen ---\n", end = "--- end ---\n";
	for (;;)
	{
		const size_t first = pending.find(begin);
		const size_t last = first == std::string::npos ? first : pending.find(end, first);
		if (last != std::string::npos)
		{
			const std::string dump = pending.substr(first + begin.size(), last - first - begin.size());
			pending.erase(0, last + end.size());
			return dump;
		}
		char buffer[4096];
		const ssize_t n = read(out, buffer, sizeof buffer);
		if (n <= 0)
			return "";
		pending.append(buffer, static_cast<size_t>(n));
	}
}

int LiveHost::finish()
{
	if (script >= 0)
		close(script);
	script = -1;
	char buffer[4096];
	// Drained so that a full pipe cannot block the host's exit.
	while (out >= 0 && read(out, buffer, sizeof buffer) > 0)
	{
	}
	if (out >= 0)
		close(out);
	out = -1;
	int status = 0;
	if (pid > 0 && waitpid(pid, &status, 0) == pid)
	{
		// Keeps the destructor from signalling a reaped pid.
		pid = -1;
		return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	}
	return -1;
}
