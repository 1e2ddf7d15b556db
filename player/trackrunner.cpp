#include "player/trackrunner.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/soundcard.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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
	if (source)
		source->stop();
	{
		std::lock_guard<std::mutex> held(aheadLock);
		if (ahead)
			ahead->stop();
		ahead.reset();
	}
	if (!joinable)
		return;
	pthread_join(thread, nullptr);
	joinable = false;
	trackChild = TrackChild();
	source.reset();
}

void TrackRunner::handSource(std::shared_ptr<TrackSource> next)
{
	nextSource = std::move(next);
}

void TrackRunner::playByContent()
{
	nextByContent = true;
}

std::shared_ptr<TrackSource> TrackRunner::takeOtherKind()
{
	std::lock_guard<std::mutex> held(otherKindLock);
	if (otherKind)
		source.reset(); // the other player's now: a stop here must leave it
	return std::move(otherKind);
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
	status.setLive(false);
	source = nextSource ? std::move(nextSource) : TrackSource::open(path);
	nextSource.reset();
	byContent = nextByContent;
	nextByContent = false;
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
		source.reset();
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

std::shared_ptr<TrackSource> TrackRunner::sourceAgain()
{
	if (TrackSource::isAddress(path) || !source || !source->seekable())
		return nullptr;
	std::shared_ptr<TrackSource> again = TrackSource::open(path);
	std::lock_guard<std::mutex> held(aheadLock);
	ahead = again;
	// A stop that came first is this source's too.
	if (stopAsked)
		again->stop();
	return again;
}

void TrackRunner::reportUnopened(const char* path)
{
	std::fprintf(stderr, "Error opening file %s\n", printableSource(path).c_str());
}

bool TrackRunner::opensAsTrack(const char* path)
{
	if (TrackSource::isAddress(path))
		return true;
	const int fd = openRegularFile(path);
	if (fd < 0)
		return false;
	close(fd);
	return true;
}

FILE* TrackRunner::openTrack(const char* path, TrackSource& input)
{
	FILE* file = input.opened() ? input.file() : nullptr;
	if (!file)
	{
		// A stop before the open's answer is no failure of the track. Asked
		// before the track ends: its end lets the GUI stop the source.
		const bool stopped = input.stopped();
		endTrack();
		if (stopped)
			return nullptr;
		const std::string why = input.failure();
		if (TrackSource::isAddress(path) && !why.empty())
			std::fprintf(stderr, "Error opening file %s (%s)\n", printableSource(path).c_str(), why.c_str());
		else
			reportUnopened(path);
		return nullptr;
	}
	const long long length = input.length();
	fileSize = length >= 0 ? static_cast<long>(length) : LONG_MAX;
	if (length < 0)
		status.setLive(true);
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

bool TrackRunner::takesContent(const char* path, const std::shared_ptr<TrackSource>& input)
{
	// A failed open is told as for any track, by openTrack.
	if (!input->opened())
		return true;
	std::string type;
	const ContentKind kind = input->kind(&type);
	if (kind == ownKind || input->stopped())
		return true;
	if (kind == ContentKind::other)
	{
		trackChild.end();
		std::fprintf(stderr, "%s: %s is no audio (%s)\n", sourceName, printableSource(path).c_str(),
		             type.empty() ? "unknown content" : type.c_str());
		input->stop();
		return false;
	}
	{
		std::lock_guard<std::mutex> held(otherKindLock);
		otherKind = input;
	}
	trackChild.end();
	return false;
}

void TrackRunner::showStreamTexts(const StreamTexts& texts)
{
	if (!texts.title.empty())
		status.setText(status.title, ((textsLabelled ? "TITLE=" : "") + texts.title).c_str());
	if (!texts.station.empty())
		status.setText(status.album, ((textsLabelled ? "ALBUM=" : "") + texts.station).c_str());
}
