// A stand-in for the box's OSS device "/dev/sound/dsp" where alsa-oss and ALSA
// are not at hand (the PowerPC programs under emulation): opening the device
// opens the file that the ALSA configuration in $HOME/.asoundrc names (its
// `file "PATH"` and `truncate`), as ALSA's file PCM would: PATH, or with
// `truncate false` PATH.0001, PATH.0002, ... once PATH exists. The sound
// requests on it succeed and leave their values as asked; the bytes written
// are kept in the file as they are. Preloaded, or linked into a program.
#define _GNU_SOURCE
// Both open and open64 are defined here: the 64-bit offsets' renaming of open
// to open64 in the headers must stay off.
#undef _FILE_OFFSET_BITS
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/soundcard.h>
#include <unistd.h>

#define MAX_FDS 1024

static const char device[] = "/dev/sound/dsp";
static volatile char isDevice[MAX_FDS];

// Programs this process starts may be of this machine's own kind, which
// cannot load this library.
__attribute__((constructor)) static void forgetPreload(void)
{
	unsetenv("LD_PRELOAD");
}

// The output file's name from $HOME/.asoundrc; 0 when there is none.
static int outputName(char* name, size_t size)
{
	const char* home = getenv("HOME");
	char path[4096];
	char config[8192];
	if (!home || snprintf(path, sizeof path, "%s/.asoundrc", home) >= (int)sizeof path)
		return 0;
	FILE* f = fopen(path, "r");
	if (!f)
		return 0;
	const size_t got = fread(config, 1, sizeof config - 1, f);
	fclose(f);
	config[got] = 0;
	const char* start = strstr(config, "file \"");
	if (!start)
		return 0;
	start += 6;
	const char* end = strchr(start, '"');
	if (!end || (size_t)(end - start) >= size)
		return 0;
	memcpy(name, start, (size_t)(end - start));
	name[end - start] = 0;
	if (strstr(config, "truncate true"))
		return 1;
	for (int i = 1; access(name, F_OK) == 0 && i < 10000; ++i)
	{
		char numbered[4096];
		snprintf(numbered, sizeof numbered, "%.*s.%04d", (int)(end - start), start, i);
		if (access(numbered, F_OK) != 0)
		{
			snprintf(name, size, "%s", numbered);
			break;
		}
	}
	return 1;
}

static int openFile(const char* path, int flags, mode_t mode, const char* next)
{
	int (*real)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, next);
	if (strcmp(path, device) != 0)
		return real(path, flags, mode);
	char name[4096];
	if (!outputName(name, sizeof name))
	{
		errno = ENOENT;
		return -1;
	}
	const int fd = real(name, O_WRONLY | O_CREAT | O_TRUNC | (flags & O_CLOEXEC), 0644);
	if (fd >= 0 && fd < MAX_FDS)
		isDevice[fd] = 1;
	return fd;
}

int open(const char* path, int flags, ...)
{
	va_list args;
	va_start(args, flags);
	const mode_t mode = (flags & O_CREAT) ? va_arg(args, mode_t) : 0;
	va_end(args);
	return openFile(path, flags, mode, "open");
}

int open64(const char* path, int flags, ...)
{
	va_list args;
	va_start(args, flags);
	const mode_t mode = (flags & O_CREAT) ? va_arg(args, mode_t) : 0;
	va_end(args);
	return openFile(path, flags, mode, "open64");
}

int close(int fd)
{
	static int (*real)(int);
	if (!real)
		real = (int (*)(int))dlsym(RTLD_NEXT, "close");
	if (fd >= 0 && fd < MAX_FDS)
		isDevice[fd] = 0;
	return real(fd);
}

int ioctl(int fd, unsigned long request, ...)
{
	va_list args;
	va_start(args, request);
	void* value = va_arg(args, void*);
	va_end(args);
	if (fd >= 0 && fd < MAX_FDS && isDevice[fd])
	{
		switch (request)
		{
		case SNDCTL_DSP_RESET:
		case SNDCTL_DSP_SYNC:
		case SNDCTL_DSP_SETFMT:
		case SNDCTL_DSP_CHANNELS:
		case SNDCTL_DSP_SPEED:
			return 0;
		default:
			errno = EINVAL;
			return -1;
		}
	}
	int (*real)(int, unsigned long, ...) = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
	return real(fd, request, value);
}
