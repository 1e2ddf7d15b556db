#include "player/trackend.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace
{
// The start time (field 22 of /proc/PID/stat) of `pid` while it is a living
// child of this process; false when it is not, or the line cannot be read.
bool childStartTime(pid_t pid, unsigned long long& started)
{
	char name[32];
	std::snprintf(name, sizeof name, "/proc/%d/stat", static_cast<int>(pid));
	const int stat = open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
	if (stat < 0)
		return false;
	// The 22 fields come well within this; the rest of the line is not needed.
	char line[1024];
	size_t size = 0;
	while (size < sizeof line - 1)
	{
		const ssize_t got = read(stat, line + size, sizeof line - 1 - size);
		if (got > 0)
			size += static_cast<size_t>(got);
		else if (got == 0 || errno != EINTR)
			break;
	}
	close(stat);
	line[size] = 0;
	// The command name (field 2) may hold blanks and parentheses: fields 3 on
	// follow its last closing parenthesis, one blank before each.
	const char* field = std::strrchr(line, ')');
	if (!field++)
		return false;
	char state = 0;
	long long parent = 0;
	bool timeRead = false;
	for (int number = 3; number <= 22; ++number)
	{
		if (*field++ != ' ')
			return false;
		char* end = nullptr;
		if (number == 3)
			state = *field;
		else if (number == 4)
			parent = std::strtoll(field, nullptr, 10);
		else if (number == 22)
		{
			started = std::strtoull(field, &end, 10);
			timeRead = end > field;
		}
		field += std::strcspn(field, " ");
	}
	if (!timeRead)
		return false;
	// A zombie or a dead entry has ended already; another parent's process is not ours.
	return state != 'Z' && state != 'X' && parent == getpid();
}
} // namespace

TrackChild::TrackChild(pid_t child)
{
	if (child <= 0)
		return;
	fd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
	// Without process descriptors (ENOSYS before Linux 5.3) the child is held
	// by its id and start time; ESRCH: it has been reaped, nothing to end.
	if (fd < 0 && errno != ESRCH && childStartTime(child, started))
		pid = child;
}

TrackChild::~TrackChild()
{
	if (fd >= 0)
		close(fd);
}

TrackChild::TrackChild(TrackChild&& other) noexcept
    : fd(std::exchange(other.fd, -1)), pid(std::exchange(other.pid, -1)), started(std::exchange(other.started, 0))
{
}

TrackChild& TrackChild::operator=(TrackChild&& other) noexcept
{
	if (this != &other)
	{
		if (fd >= 0)
			close(fd);
		fd = std::exchange(other.fd, -1);
		pid = std::exchange(other.pid, -1);
		started = std::exchange(other.started, 0);
	}
	return *this;
}

void TrackChild::end() const
{
	if (fd >= 0)
		syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
	else if (unsigned long long now = 0; pid > 0 && childStartTime(pid, now) && now == started)
		kill(pid, SIGKILL);
}

namespace
{
// Each decoding thread counts for its own track.
thread_local size_t delivered = 0;
} // namespace

ssize_t writeSound(int dsp, const void* data, size_t length)
{
	const ssize_t written = write(dsp, data, length);
	if (written > 0)
		delivered += static_cast<size_t>(written);
	return written;
}

void soundReset()
{
	delivered = 0;
}

bool soundDelivered()
{
	return delivered > 0;
}
