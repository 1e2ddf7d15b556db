// The box's OSS device "/dev/sound/dsp" on ALSA's default device, preloaded
// into the box host where alsa-oss's libaoss is not at hand (the PowerPC build:
// alsa-oss's sources are missing from the archive). It answers the requests
// the players make as libaoss does: every format, channel or speed request
// sets the ALSA device up anew at once (from OSS's defaults, 8 kHz unsigned
// 8-bit mono, at the opening), a reset drops what is queued, a sync plays it
// out, and closing closes the ALSA device, which plays out what is left.
#define _GNU_SOURCE
// Both open and open64 are defined here: the 64-bit offsets' renaming of open
// to open64 in the headers must stay off.
#undef _FILE_OFFSET_BITS
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/soundcard.h>
#include <unistd.h>

#define MAX_FDS 1024

struct Dsp
{
	snd_pcm_t* pcm;
	snd_pcm_format_t format;
	unsigned channels;
	unsigned rate;
	unsigned frameBytes;
	// Bytes of a frame not yet whole: OSS takes any count of bytes.
	unsigned char partial[32];
	unsigned partialBytes;
};

static const char device[] = "/dev/sound/dsp";
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static struct Dsp* devices[MAX_FDS];

static struct Dsp* lookup(int fd)
{
	if (fd < 0 || fd >= MAX_FDS)
		return NULL;
	pthread_mutex_lock(&lock);
	struct Dsp* d = devices[fd];
	pthread_mutex_unlock(&lock);
	return d;
}

static void* real(const char* name)
{
	return dlsym(RTLD_NEXT, name);
}

// Sets the ALSA device up for the current format, channels and rate; the
// rate is the nearest the device takes.
static int setUp(struct Dsp* d)
{
	const snd_pcm_state_t state = snd_pcm_state(d->pcm);
	if (state != SND_PCM_STATE_OPEN && state != SND_PCM_STATE_SETUP && state != SND_PCM_STATE_PREPARED)
		snd_pcm_drop(d->pcm);
	snd_pcm_hw_params_t* hw;
	snd_pcm_hw_params_alloca(&hw);
	unsigned rate = d->rate;
	if (snd_pcm_hw_params_any(d->pcm, hw) < 0 ||
	    snd_pcm_hw_params_set_access(d->pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
	    snd_pcm_hw_params_set_format(d->pcm, hw, d->format) < 0 ||
	    snd_pcm_hw_params_set_channels(d->pcm, hw, d->channels) < 0 ||
	    snd_pcm_hw_params_set_rate_near(d->pcm, hw, &rate, NULL) < 0 || snd_pcm_hw_params(d->pcm, hw) < 0)
		return -1;
	d->rate = rate;
	d->frameBytes = (unsigned)snd_pcm_format_physical_width(d->format) / 8 * d->channels;
	d->partialBytes = 0;
	return 0;
}

static int openDevice(int flags)
{
	struct Dsp* d = calloc(1, sizeof *d);
	if (!d)
	{
		errno = ENOMEM;
		return -1;
	}
	// OSS's defaults.
	d->format = SND_PCM_FORMAT_U8;
	d->channels = 1;
	d->rate = 8000;
	const int err = snd_pcm_open(&d->pcm, "default", SND_PCM_STREAM_PLAYBACK, 0);
	if (err < 0)
	{
		free(d);
		errno = -err == ENOENT ? ENODEV : -err;
		return -1;
	}
	// The descriptor the program holds: an empty file of its own, never written.
	const int fd = memfd_create("dsp", (flags & O_CLOEXEC) ? MFD_CLOEXEC : 0);
	if (fd < 0 || fd >= MAX_FDS || setUp(d) < 0)
	{
		const int error = fd < 0 ? errno : fd >= MAX_FDS ? EMFILE : EIO;
		if (fd >= 0)
			((int (*)(int))real("close"))(fd);
		snd_pcm_close(d->pcm);
		free(d);
		errno = error;
		return -1;
	}
	pthread_mutex_lock(&lock);
	devices[fd] = d;
	pthread_mutex_unlock(&lock);
	return fd;
}

static int openFile(const char* path, int flags, mode_t mode, const char* next)
{
	if (path && strcmp(path, device) == 0)
		return openDevice(flags);
	int (*open)(const char*, int, ...) = (int (*)(const char*, int, ...))real(next);
	return open(path, flags, mode);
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
	struct Dsp* d = NULL;
	if (fd >= 0 && fd < MAX_FDS)
	{
		pthread_mutex_lock(&lock);
		d = devices[fd];
		devices[fd] = NULL;
		pthread_mutex_unlock(&lock);
	}
	if (d)
	{
		snd_pcm_close(d->pcm);
		free(d);
	}
	return ((int (*)(int))real("close"))(fd);
}

// Whole frames to the device, waiting for room; false on an error other than
// an underrun.
static int writeFrames(struct Dsp* d, const unsigned char* data, snd_pcm_uframes_t frames)
{
	while (frames > 0)
	{
		snd_pcm_sframes_t done = snd_pcm_writei(d->pcm, data, frames);
		if (done < 0)
			done = snd_pcm_recover(d->pcm, (int)done, 1);
		if (done < 0)
		{
			errno = (int)-done;
			return 0;
		}
		data += (size_t)done * d->frameBytes;
		frames -= (snd_pcm_uframes_t)done;
	}
	return 1;
}

ssize_t write(int fd, const void* buffer, size_t count)
{
	struct Dsp* d = lookup(fd);
	if (!d)
		return ((ssize_t(*)(int, const void*, size_t))real("write"))(fd, buffer, count);
	const unsigned char* data = buffer;
	size_t left = count;
	if (d->partialBytes > 0)
	{
		const size_t take = left < d->frameBytes - d->partialBytes ? left : d->frameBytes - d->partialBytes;
		memcpy(d->partial + d->partialBytes, data, take);
		d->partialBytes += (unsigned)take;
		data += take;
		left -= take;
		if (d->partialBytes < d->frameBytes)
			return (ssize_t)count;
		d->partialBytes = 0;
		if (!writeFrames(d, d->partial, 1))
			return -1;
	}
	if (!writeFrames(d, data, left / d->frameBytes))
		return -1;
	d->partialBytes = (unsigned)(left % d->frameBytes);
	memcpy(d->partial, data + left - d->partialBytes, d->partialBytes);
	return (ssize_t)count;
}

static int formatOf(int oss, snd_pcm_format_t* format)
{
	switch (oss)
	{
	case AFMT_U8: *format = SND_PCM_FORMAT_U8; return 1;
	case AFMT_S8: *format = SND_PCM_FORMAT_S8; return 1;
	case AFMT_S16_LE: *format = SND_PCM_FORMAT_S16_LE; return 1;
	case AFMT_S16_BE: *format = SND_PCM_FORMAT_S16_BE; return 1;
	case AFMT_U16_LE: *format = SND_PCM_FORMAT_U16_LE; return 1;
	case AFMT_U16_BE: *format = SND_PCM_FORMAT_U16_BE; return 1;
	default: return 0;
	}
}

static int ossFormat(snd_pcm_format_t format)
{
	switch (format)
	{
	case SND_PCM_FORMAT_S8: return AFMT_S8;
	case SND_PCM_FORMAT_S16_LE: return AFMT_S16_LE;
	case SND_PCM_FORMAT_S16_BE: return AFMT_S16_BE;
	case SND_PCM_FORMAT_U16_LE: return AFMT_U16_LE;
	case SND_PCM_FORMAT_U16_BE: return AFMT_U16_BE;
	default: return AFMT_U8;
	}
}

static int request(struct Dsp* d, unsigned long what, int* value)
{
	const struct Dsp before = *d;
	switch (what)
	{
	case SNDCTL_DSP_RESET:
		snd_pcm_drop(d->pcm);
		snd_pcm_prepare(d->pcm);
		d->partialBytes = 0;
		return 0;
	case SNDCTL_DSP_SYNC:
		snd_pcm_drain(d->pcm);
		snd_pcm_prepare(d->pcm);
		return 0;
	case SNDCTL_DSP_SETFMT:
		if (!value)
			break;
		if (*value != AFMT_QUERY)
		{
			if (!formatOf(*value, &d->format))
				break;
			if (setUp(d) < 0)
				goto refused;
		}
		*value = ossFormat(d->format);
		return 0;
	case SNDCTL_DSP_CHANNELS:
		if (!value || *value < 1)
			break;
		d->channels = (unsigned)*value;
		if (setUp(d) < 0)
			goto refused;
		*value = (int)d->channels;
		return 0;
	case SNDCTL_DSP_SPEED:
		if (!value || *value < 1)
			break;
		d->rate = (unsigned)*value;
		if (setUp(d) < 0)
			goto refused;
		*value = (int)d->rate;
		return 0;
	}
	errno = EINVAL;
	return -1;
refused:
	// The device stays as it was.
	*d = before;
	setUp(d);
	errno = EINVAL;
	return -1;
}

int ioctl(int fd, unsigned long what, ...)
{
	va_list args;
	va_start(args, what);
	void* value = va_arg(args, void*);
	va_end(args);
	struct Dsp* d = lookup(fd);
	if (d)
		return request(d, what, value);
	return ((int (*)(int, unsigned long, ...))real("ioctl"))(fd, what, value);
}
