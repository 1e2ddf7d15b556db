#include "player/playerstatus.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/soundcard.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "player/printablename.h"

namespace
{
// The length of `text` cut to at most `max` bytes without splitting a UTF-8
// character.
size_t utf8Cut(const char* text, size_t max)
{
	const size_t length = strnlen(text, max + 1);
	if (length <= max)
		return length;
	size_t cut = max;
	// Back over the continuation bytes of the character the cut would split.
	for (int i = 0; i < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++i)
		--cut;
	return (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80 ? max : cut;
}
} // namespace

PlayerTexts PlayerStatus::texts() const
{
	std::lock_guard<std::mutex> lock(textLock);
	return {infoText, totalText, title, artist, date, album, genre};
}

void PlayerStatus::setText(char* field, size_t size, const char* text)
{
	const size_t length = utf8Cut(text, size - 1);
	std::lock_guard<std::mutex> lock(textLock);
	std::memcpy(field, text, length);
	field[length] = '\0';
}

unsigned long long estimateSeconds(long long bytes, long long bitsPerSecond)
{
	if (bitsPerSecond <= 0 || bytes <= 0)
		return 0;
	return static_cast<unsigned long long>(bytes) * 8 / static_cast<unsigned long long>(bitsPerSecond);
}

int openRegularFile(const char* path)
{
	// Non-blocking, so that opening a FIFO does not wait for a writer.
	const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return -1;
	// The size goes into fileSize, a long: a file larger than a long holds
	// (over 2 GiB on the box) is not played.
	struct stat st;
	if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<long>(st.st_size) != st.st_size)
	{
		close(fd);
		return -1;
	}
	fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
	return fd;
}

const char* nodeKind(unsigned int mode)
{
	if (S_ISDIR(mode))
		return "a folder";
	if (S_ISFIFO(mode))
		return "a FIFO";
	if (S_ISCHR(mode) || S_ISBLK(mode))
		return "a device";
	if (S_ISSOCK(mode))
		return "a socket";
	return "not a regular file";
}

void PlayerStatus::setLength(unsigned long long seconds)
{
	char text[48];
	std::snprintf(text, sizeof text, "%llu:%02llu", seconds / 60, seconds % 60);
	setText(totalText, text);
}

bool PlayerStatus::dspRequest(int dsp, unsigned long request, int* value, const char* failure)
{
	if (ioctl(dsp, request, value) >= 0)
		return true;
	std::puts(failure);
	return false;
}

void PlayerStatus::joinThread()
{
	if (!joinable)
		return;
	pthread_join(thread, nullptr);
	joinable = false;
	trackChild = TrackChild();
}

void PlayerStatus::handTrackChild(pid_t pid)
{
	nextChild = TrackChild(pid);
}

int PlayerStatus::startThread(const char* fullPath, std::atomic<int>& playing, void* (*body)(void*))
{
	setText(infoText, "");
	setText(totalText, "0:00");
	path = fullPath;
	trackChild = std::move(nextChild);
	pauseOn = std::exchange(holdNext, false);
	playedMs = 0;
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

int PlayerStatus::openDevice()
{
	const int dsp = open("/dev/sound/dsp", O_WRONLY);
	if (dsp < 0)
		std::fputs("Error opening /dev/sound/dsp\n", stderr);
	return dsp;
}

void PlayerStatus::closeDevice(int dsp, bool cut)
{
	// A stopped track is not played out: closing would wait until the sound
	// still queued in the device has been heard. A track that ended by itself
	// is heard to its end.
	if (cut)
		ioctl(dsp, SNDCTL_DSP_RESET, 0);
	close(dsp);
}

FILE* PlayerStatus::openTrack(const char* path)
{
	const int fd = openRegularFile(path);
	FILE* file = fd >= 0 ? fdopen(fd, "r") : nullptr;
	if (!file)
	{
		if (fd >= 0)
			close(fd);
		endTrack();
		std::fprintf(stderr, "Error opening file %s\n", printableName(path).c_str());
		return nullptr;
	}
	std::fseek(file, 0, SEEK_END);
	fileSize = std::ftell(file);
	std::rewind(file);
	return file;
}

void PlayerStatus::pause(bool on)
{
	std::lock_guard<std::mutex> lock(pauseLock);
	pauseOn = on;
	if (!on)
		resumed.notify_all();
}

void PlayerStatus::letGo()
{
	std::lock_guard<std::mutex> lock(pauseLock);
	pauseOn = false;
	resumed.notify_all();
}

bool PlayerStatus::holdWhilePaused()
{
	if (!pauseOn)
		return false;
	std::unique_lock<std::mutex> lock(pauseLock);
	resumed.wait(lock, [this] { return !pauseOn || stopAsked; });
	return stopAsked;
}

void PlayerStatus::endTrack()
{
	// A paused track has not ended for the GUI, even when all its sound has
	// been written: the device holds the rest until it is resumed.
	holdWhilePaused();
	trackChild.end();
}

ssize_t PlayerStatus::deliver(int dsp, const void* data, size_t length)
{
	// A block held by a pause that ends in a stop is dropped, as the stop
	// drops what the device still holds.
	if (holdWhilePaused())
		return static_cast<ssize_t>(length);
	const ssize_t written = writeSound(dsp, data, length);
	if (written > 0 && bytesPerSecond > 0)
	{
		bytesSince += static_cast<unsigned long long>(written);
		playedMs = msBefore + static_cast<unsigned long>(bytesSince * 1000 / bytesPerSecond);
	}
	return written;
}

void PlayerStatus::soundFormat(unsigned long rate, unsigned channels)
{
	msBefore = playedMs;
	bytesSince = 0;
	// 16-bit samples, as both players write them.
	bytesPerSecond = rate * channels * 2;
}
