#include "player/trackend.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <utility>

TrackChild::TrackChild(pid_t pid)
{
	if (pid > 0)
		fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

TrackChild::~TrackChild()
{
	if (fd >= 0)
		close(fd);
}

TrackChild::TrackChild(TrackChild&& other) noexcept : fd(std::exchange(other.fd, -1)) {}

TrackChild& TrackChild::operator=(TrackChild&& other) noexcept
{
	if (this != &other)
	{
		if (fd >= 0)
			close(fd);
		fd = std::exchange(other.fd, -1);
	}
	return *this;
}

void TrackChild::end() const
{
	if (fd >= 0)
		syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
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
