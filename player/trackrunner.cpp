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
	status.setText(status.totalText, "0:00");
	path = fullPath;
	trackChild = std::move(nextChild);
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
		trackChild.end();
		std::fprintf(stderr, "Error opening file %s\n", printableName(path).c_str());
		return nullptr;
	}
	fileSize = static_cast<long>(st.st_size);
	return file;
}
