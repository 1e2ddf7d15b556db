#pragma once
// The end of a track reaches the GUI as the end of the child process it started
// beside the track; the track's thread ends that child, and only that one.
#include <sys/types.h>

#include <cstddef>

// One track's child process, held through a process descriptor: ending it can
// never reach another process, even once the child has been reaped and its id
// given to a new one. Where the kernel has no process descriptors (before
// Linux 5.3) it is held by its id and start time, and ended only while a child
// of this process with that id and start time is alive.
class TrackChild
{
public:
	TrackChild() = default;
	// Holds the child `pid` of this process; none when pid is not above 0.
	explicit TrackChild(pid_t pid);
	~TrackChild();
	TrackChild(TrackChild&& other) noexcept;
	TrackChild& operator=(TrackChild&& other) noexcept;
	TrackChild(const TrackChild&) = delete;
	TrackChild& operator=(const TrackChild&) = delete;

	// Ends the child with SIGKILL; nothing when there is none or it has gone.
	void end() const;

private:
	int fd = -1;
	// Without a descriptor: the child's id and start time, as /proc gives them.
	pid_t pid = -1;
	unsigned long long started = 0;
};

// write() for the sound device: counts what the calling decoding thread has
// delivered to the device since its last soundReset().
ssize_t writeSound(int dsp, const void* data, size_t length);
// Starts the calling thread's count afresh.
void soundReset();
// Whether the calling thread has delivered any byte since its last soundReset().
bool soundDelivered();
