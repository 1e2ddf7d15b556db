#include "player/trackrunner.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/soundcard.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "input/opener.h"
#include "input/printablename.h"

bool TrackRunner::dspRequest(int dsp, unsigned long request, int* value, const char* failure)
{
	if (ioctl(dsp, request, value) >= 0)
		return true;
	std::puts(failure);
	return false;
}

void TrackRunner::joinThread()
{
	if (!joinable)
		return;
	pthread_join(thread, nullptr);
	joinable = false;
	trackChild = TrackChild();
}

void TrackRunner::handTrackChild(pid_t pid)
{
	nextChild = TrackChild(pid);
}

int TrackRunner::startThread(const char* fullPath, std::atomic<int>& playing, void* (*body)(void*))
{
	status.setText(status.infoText, "");
	status.setLength(0, false);
	path = fullPath;
	trackChild = std::move(nextChild);
	pauseOn = std::exchange(holdNext, false);
	status.setPlayed(0);
	msBefore = 0;
	bytesSince = 0;
	bytesPerSecond = 0;
	heard = false;
	stopAsked = false;
	running = true;
	playing = 1;
	const int error = pthread_create(&thread, nullptr, body, const_cast<char*>(path.c_str()));
	if (error != 0)
	{
		errno = error;
		std::perror((std::string(sourceName) + ": pthread_create(PlayThread)").c_str());
		running = false;
		playing = 0;
		trackChild = TrackChild();
		return 0;
	}
	joinable = true;
	return 1;
}

int TrackRunner::openDevice()
{
	const int dsp = open("/dev/sound/dsp", O_WRONLY);
	if (dsp < 0)
		std::fputs("Error opening /dev/sound/dsp\n", stderr);
	return dsp;
}

void TrackRunner::closeDevice(int dsp, bool cut)
{
	// A stopped track is not played out: closing would wait until the sound
	// still queued in the device has been heard. A track that ended by itself
	// is heard to its end.
	if (cut)
		ioctl(dsp, SNDCTL_DSP_RESET, 0);
	close(dsp);
}

void TrackRunner::reportUnopened(const char* path)
{
	std::fprintf(stderr, "Error opening file %s\n", printableName(path).c_str());
}

bool TrackRunner::opensAsTrack(const char* path)
{
	const int fd = openRegularFile(path);
	if (fd < 0)
		return false;
	close(fd);
	return true;
}

FILE* TrackRunner::openTrack(const char* path)
{
	int fd = openRegularFile(path);
	// The size goes into fileSize, a long: a file larger than a long holds
	// (over 2 GiB on the box) is not played.
	struct stat st;
	if (fd >= 0 && (fstat(fd, &st) != 0 || static_cast<long>(st.st_size) != st.st_size))
	{
		close(fd);
		fd = -1;
	}
	FILE* file = fd >= 0 ? fdopen(fd, "r") : nullptr;
	if (!file)
	{
		if (fd >= 0)
			close(fd);
		endTrack();
		reportUnopened(path);
		return nullptr;
	}
	fileSize = static_cast<long>(st.st_size);
	return file;
}

void TrackRunner::pause(bool on)
{
	std::lock_guard<std::mutex> lock(pauseLock);
	pauseOn = on;
	if (!on)
		resumed.notify_all();
}

void TrackRunner::letGo()
{
	std::lock_guard<std::mutex> lock(pauseLock);
	pauseOn = false;
	resumed.notify_all();
}

bool TrackRunner::holdWhilePaused()
{
	if (!pauseOn)
		return false;
	std::unique_lock<std::mutex> lock(pauseLock);
	resumed.wait(lock, [this] { return !pauseOn || stopAsked; });
	return stopAsked;
}

void TrackRunner::endTrack()
{
	// A paused track has not ended for the GUI, even when all its sound has
	// been written: the device holds the rest until it is resumed.
	holdWhilePaused();
	trackChild.end();
}

ssize_t TrackRunner::deliver(int dsp, const void* data, size_t length)
{
	// A block held by a pause that ends in a stop is dropped, as the stop
	// drops what the device still holds.
	if (holdWhilePaused())
		return static_cast<ssize_t>(length);
	const ssize_t written = writeSound(dsp, data, length);
	if (written > 0 && bytesPerSecond > 0)
	{
		bytesSince += static_cast<unsigned long long>(written);
		status.setPlayed(msBefore + static_cast<unsigned long>(bytesSince * 1000 / bytesPerSecond));
	}
	return written;
}

void TrackRunner::soundFormat(unsigned long rate, unsigned channels)
{
	msBefore = status.playedMilliseconds();
	bytesSince = 0;
	// 16-bit samples, as both players write them.
	bytesPerSecond = rate * channels * 2;
}
