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
	return {infoText, totalText, title, artist, date, album, genre, lengthFinal};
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

void PlayerStatus::setLength(unsigned long long seconds, bool final)
{
	char text[48];
	std::snprintf(text, sizeof text, "%llu:%02llu", seconds / 60, seconds % 60);
	setText(totalText, text);
	std::lock_guard<std::mutex> lock(textLock);
	lengthFinal = final;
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
	setLength(0, false);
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
		trackChild.end();
		std::fprintf(stderr, "Error opening file %s\n", printableName(path).c_str());
		return nullptr;
	}
	std::fseek(file, 0, SEEK_END);
	fileSize = std::ftell(file);
	std::rewind(file);
	return file;
}
