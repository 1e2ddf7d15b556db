// The box host's sound device, an ALSA external PCM ("type boxhost"):
//   file "PATH"   save what the device takes: the process's first opening
//                 that takes sound goes to PATH as it is (a regular file is
//                 truncated, a character device such as /dev/null is written
//                 into, and takes every later opening too); later ones go to
//                 new files PATH.0001, PATH.0002, ..., skipping names that
//                 exist. An opening that takes no sound makes no file.
//                 Nothing is ever removed. (Left out: nothing is saved.)
//   realtime BOOL take the sound at a sound card's pace for the format,
//                 channels and rate set on it; otherwise as fast as it comes
// When paced, the written sound waits in the device buffer (four periods of
// about 4 KiB, in whole frames) until its time has come; a reset (a drop, then
// a prepare) throws it away, a close plays it out first, as the box's OSS
// device does. When the host provides them, each opening, format change and
// closing goes to boxhost_sound_event(), and the device's clock (the time of
// the sound heard in this opening) to boxhost_sound_clock(). When paced, a
// device that ran dry while open, and then gets sound again, reports
// "sound-underrun MS": a gap the listener hears, and how long it was (the end
// of a track, played out by its close, is none).
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// 16 KiB: 93 ms of 16-bit stereo at 44.1 kHz. Long enough to ride over a busy
// moment of a loaded machine, short enough that a stop is heard at once; the
// four periods are the usual fragments of an OSS device. A period holds whole
// frames, as on a card: the most that fit in 4 KiB (4092 bytes for 6 channels
// of 16 bits). Frames are at most 16 bytes (8 channels of 16 bits).
constexpr unsigned periodBytes = 4096;
constexpr unsigned largestFrameBytes = 16;
constexpr unsigned periods = 4;
// Every rate a Vorbis encoder writes (oggenc: 1 to 200 kHz) and more.
constexpr unsigned lowestRate = 1000;
constexpr unsigned highestRate = 384000;

using EventHook = void (*)(const char* line);
// The device's clock for the host's screen: rate 0 once the opening is closed.
using ClockHook = void (*)(unsigned rate, unsigned channels, unsigned long long elapsedMs);

// The captures of this process. The module stays loaded once loaded (linked
// with -z nodelete), so the count holds across openings.
std::mutex capturesMutex;
unsigned capturesOpened = 0;
unsigned nextNumber = 1;

bool isCharDevice(const std::string& path)
{
	struct stat st{};
	return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// PATH as it is: a regular file (made if missing) is truncated, a character
// device is written into; anything else is refused (a FIFO would hold the
// player until someone reads it).
int openAsItIs(const std::string& path)
{
	const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
	if (fd < 0)
		return -1;
	struct stat st{};
	if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISCHR(st.st_mode)) ||
	    (S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0))
	{
		const int error = S_ISREG(st.st_mode) || S_ISCHR(st.st_mode) ? errno : EINVAL;
		close(fd);
		errno = error;
		return -1;
	}
	fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
	return fd;
}

// The capture of the next opening; `name` says which file was tried last.
int openNextCapture(const std::string& file, std::string& name)
{
	std::lock_guard<std::mutex> lock(capturesMutex);
	name = file;
	if (capturesOpened == 0 || isCharDevice(file))
	{
		const int fd = openAsItIs(file);
		capturesOpened += fd >= 0;
		return fd;
	}
	// A new file each time: O_EXCL never opens, truncates or follows what is there.
	for (; nextNumber < 10000; ++nextNumber)
	{
		char suffix[8];
		std::snprintf(suffix, sizeof suffix, ".%04u", nextNumber);
		name = file + suffix;
		const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0644);
		if (fd >= 0)
		{
			++nextNumber;
			++capturesOpened;
			return fd;
		}
		if (errno != EEXIST)
			return -1;
	}
	errno = EEXIST;
	return -1;
}

int64_t nowNs()
{
	timespec t{};
	clock_gettime(CLOCK_MONOTONIC, &t);
	return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct Device
{
	snd_pcm_ioplug_t io{};
	std::string file;
	bool paced = false;
	EventHook report = nullptr;
	ClockHook clock = nullptr;
	int pollFd = -1; // a timer at the period's pace, or an ever-ready eventfd
	int capture = -1;
	bool captureFailed = false; // said once, not tried again in this opening

	// Frames since the last prepare: taken from the application, and played.
	uint64_t accepted = 0;
	uint64_t played = 0;
	snd_pcm_uframes_t boundary = 0;
	std::vector<unsigned char> ring; // the device buffer, paced only
	unsigned frameBytes = 0;
	bool running = false;
	bool ranDry = false; // since the last sound came
	int64_t dryNs = 0;   // when it ran dry
	int64_t clockStartNs = 0; // when the frame clockStartFrame was due
	uint64_t clockStartFrame = 0;

	bool announced = false; // sound-open written for this opening
	// The format of the last sound-open or sound-format line.
	unsigned shownRate = 0, shownChannels = 0;
	snd_pcm_format_t shownFormat = SND_PCM_FORMAT_UNKNOWN;
	unsigned rate = 0, channels = 0;
	snd_pcm_format_t format = SND_PCM_FORMAT_UNKNOWN;
	uint64_t bytesTaken = 0;
	// The clock of this opening: seconds heard before the last format change,
	// and frames heard since.
	double heardBefore = 0;
	uint64_t heardFrames = 0;

	void event(const std::string& line) const
	{
		if (report)
			report(line.c_str());
	}

	// "44100 2 S16_LE"
	std::string formatWords() const
	{
		return std::to_string(rate) + " " + std::to_string(channels) + " " + snd_pcm_format_name(format);
	}

	void tellClock() const
	{
		if (clock)
			clock(rate, channels, static_cast<unsigned long long>((heardBefore + double(heardFrames) / rate) * 1000));
	}

	// At the first sound of the opening.
	void openCapture()
	{
		if (file.empty() || capture >= 0 || captureFailed)
			return;
		std::string name;
		capture = openNextCapture(file, name);
		if (capture < 0)
		{
			SNDERR("boxhost: cannot write %s: %s", name.c_str(), std::strerror(errno));
			captureFailed = true;
		}
	}

	void save(const unsigned char* data, size_t bytes)
	{
		bytesTaken += bytes;
		heardFrames += bytes / frameBytes;
		tellClock();
		if (bytes > 0)
			openCapture();
		while (capture >= 0 && bytes > 0)
		{
			const ssize_t done = ::write(capture, data, bytes);
			if (done < 0 && errno == EINTR)
				continue;
			if (done <= 0)
			{
				SNDERR("boxhost: writing the capture failed");
				return;
			}
			data += done;
			bytes -= static_cast<size_t>(done);
		}
	}

	// Plays what is due by now: the frames leave the ring for the capture.
	void advance()
	{
		if (!paced || !running)
			return;
		const int64_t now = nowNs();
		uint64_t due = clockStartFrame + uint64_t((now - clockStartNs) * double(rate) / 1e9);
		if (due >= accepted)
		{
			// Out of sound: the device idles and takes the next frames when they come.
			if (due > accepted && !ranDry)
			{
				ranDry = true;
				dryNs = clockStartNs + int64_t(double(accepted - clockStartFrame) * 1e9 / rate);
			}
			due = accepted;
			clockStartFrame = accepted;
			clockStartNs = now;
		}
		const uint64_t size = ring.size() / frameBytes;
		while (played < due)
		{
			const uint64_t at = played % size;
			const uint64_t count = std::min(due - played, size - at);
			save(&ring[at * frameBytes], count * frameBytes);
			played += count;
		}
	}

	void startClock()
	{
		running = true;
		clockStartNs = nowNs();
		clockStartFrame = played;
	}

	// Wakes a writer waiting for room once per period.
	void armTimer()
	{
		if (!paced)
			return;
		itimerspec period{};
		const long ns = long(1e9 * double(io.period_size) / rate);
		period.it_interval = {ns / 1000000000, ns % 1000000000};
		period.it_value = period.it_interval;
		timerfd_settime(pollFd, 0, &period, nullptr);
	}

	// Sound still queued is heard to its end (a close, or a drain).
	void playOut()
	{
		if (!paced || played >= accepted)
			return;
		if (!running)
			startClock();
		while (true)
		{
			advance();
			if (played >= accepted)
				break;
			const int64_t ns = int64_t(double(accepted - played) * 1e9 / rate) + 1000000;
			const timespec wait = {time_t(ns / 1000000000), long(ns % 1000000000)};
			nanosleep(&wait, nullptr);
		}
		// Played out to its end: no gap, whatever comes next.
		ranDry = false;
	}
};

Device& device(snd_pcm_ioplug_t* io)
{
	return *static_cast<Device*>(io->private_data);
}

int onStart(snd_pcm_ioplug_t* io)
{
	device(io).startClock();
	return 0;
}

int onStop(snd_pcm_ioplug_t* io)
{
	Device& d = device(io);
	d.advance();
	d.running = false;
	return 0;
}

snd_pcm_sframes_t onPointer(snd_pcm_ioplug_t* io)
{
	Device& d = device(io);
	d.advance();
	return snd_pcm_sframes_t(d.boundary ? d.played % d.boundary : d.played);
}

snd_pcm_sframes_t onTransfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas, snd_pcm_uframes_t offset,
                             snd_pcm_uframes_t size)
{
	Device& d = device(io);
	// Reported with the first sound in each format, so that a change made
	// in several requests (channels, then rate) is one line.
	if (!d.announced || d.rate != d.shownRate || d.channels != d.shownChannels || d.format != d.shownFormat)
	{
		d.event((d.announced ? "sound-format " : "sound-open ") + d.formatWords());
		d.announced = true;
		d.shownRate = d.rate;
		d.shownChannels = d.channels;
		d.shownFormat = d.format;
	}
	const unsigned char* data =
	    static_cast<const unsigned char*>(areas[0].addr) + (areas[0].first + offset * areas[0].step) / 8;
	if (!d.paced)
	{
		d.save(data, size * d.frameBytes);
		d.accepted += size;
		d.played = d.accepted;
		return snd_pcm_sframes_t(size);
	}
	d.advance();
	if (d.ranDry)
		d.event("sound-underrun " + std::to_string((nowNs() - d.dryNs) / 1000000));
	d.ranDry = false;
	const uint64_t ringFrames = d.ring.size() / d.frameBytes;
	snd_pcm_uframes_t left = size;
	while (left > 0)
	{
		const uint64_t at = d.accepted % ringFrames;
		const uint64_t count = std::min<uint64_t>(left, ringFrames - at);
		std::copy(data, data + count * d.frameBytes, &d.ring[at * d.frameBytes]);
		data += count * d.frameBytes;
		d.accepted += count;
		left -= count;
	}
	return snd_pcm_sframes_t(size);
}

int onHwParams(snd_pcm_ioplug_t* io, snd_pcm_hw_params_t*)
{
	Device& d = device(io);
	if (d.rate)
	{
		d.heardBefore += double(d.heardFrames) / d.rate;
		d.heardFrames = 0;
	}
	d.rate = io->rate;
	d.channels = io->channels;
	d.format = io->format;
	d.frameBytes = unsigned(snd_pcm_format_physical_width(io->format) / 8) * io->channels;
	if (d.paced)
		d.ring.assign(io->buffer_size * d.frameBytes, 0);
	return 0;
}

int onSwParams(snd_pcm_ioplug_t* io, snd_pcm_sw_params_t* params)
{
	snd_pcm_sw_params_get_boundary(params, &device(io).boundary);
	return 0;
}

int onPrepare(snd_pcm_ioplug_t* io)
{
	Device& d = device(io);
	if (!d.boundary)
	{
		snd_pcm_sw_params_t* params = nullptr;
		snd_pcm_sw_params_alloca(&params);
		snd_pcm_sw_params_current(io->pcm, params);
		snd_pcm_sw_params_get_boundary(params, &d.boundary);
	}
	d.advance();
	d.running = false;
	d.accepted = d.played = 0; // a reset's queue is thrown away
	d.armTimer();
	return 0;
}

int onDrain(snd_pcm_ioplug_t* io)
{
	device(io).playOut();
	return 0;
}

int onClose(snd_pcm_ioplug_t* io)
{
	Device* d = &device(io);
	// ALSA stops the device before closing it, so the stop cannot tell a close
	// from a reset; a reset prepares the device next, which throws the queue
	// away. What is queued at the close is heard to its end, as on the box.
	d->playOut();
	if (d->announced)
	{
		d->event("sound-close " + std::to_string(d->bytesTaken));
		if (d->clock)
			d->clock(0, 0, 0);
	}
	if (d->capture >= 0)
		close(d->capture);
	close(d->pollFd);
	delete d;
	return 0;
}

int onPollRevents(snd_pcm_ioplug_t* io, pollfd* fds, unsigned int, unsigned short* revents)
{
	Device& d = device(io);
	if (!d.paced)
	{
		*revents = POLLOUT;
		return 0;
	}
	uint64_t expirations = 0;
	(void)!read(fds[0].fd, &expirations, sizeof expirations);
	d.advance();
	const uint64_t queued = d.accepted - d.played;
	*revents = queued + io->period_size <= io->buffer_size ? POLLOUT : 0;
	return 0;
}

const snd_pcm_ioplug_callback_t callbacks = [] {
	snd_pcm_ioplug_callback_t c{};
	c.start = onStart;
	c.stop = onStop;
	c.pointer = onPointer;
	c.transfer = onTransfer;
	c.close = onClose;
	c.hw_params = onHwParams;
	c.sw_params = onSwParams;
	c.prepare = onPrepare;
	c.drain = onDrain;
	c.poll_revents = onPollRevents;
	return c;
}();

int setConstraints(snd_pcm_ioplug_t* io)
{
	static const unsigned accesses[] = {SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_ACCESS_MMAP_INTERLEAVED};
	static const unsigned formats[] = {SND_PCM_FORMAT_U8, SND_PCM_FORMAT_S8, SND_PCM_FORMAT_S16_LE,
	                                   SND_PCM_FORMAT_S16_BE};
	int err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 2, accesses);
	if (err >= 0)
		err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 4, formats);
	if (err >= 0)
		err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 8);
	if (err >= 0)
		err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, lowestRate, highestRate);
	// Any whole number of frames that fits: ALSA takes the largest buffer, so
	// the period is the most frames that fit in periodBytes.
	if (err >= 0)
		err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES,
		                                      periodBytes - largestFrameBytes + 1, periodBytes);
	if (err >= 0)
		err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, periods, periods);
	return err;
}
} // namespace

extern "C" SND_PCM_PLUGIN_DEFINE_FUNC(boxhost)
{
	(void)root;
	if (stream != SND_PCM_STREAM_PLAYBACK)
	{
		SNDERR("boxhost: a playback device only");
		return -EINVAL;
	}
	auto* d = new Device;
	snd_config_iterator_t i, next;
	snd_config_for_each(i, next, conf)
	{
		snd_config_t* entry = snd_config_iterator_entry(i);
		const char* id = nullptr;
		if (snd_config_get_id(entry, &id) < 0)
			continue;
		const std::string key = id;
		if (key == "comment" || key == "type" || key == "hint")
			continue;
		if (key == "file")
		{
			const char* value = nullptr;
			if (snd_config_get_string(entry, &value) < 0)
			{
				SNDERR("boxhost: file must be a string");
				delete d;
				return -EINVAL;
			}
			d->file = value;
			continue;
		}
		if (key == "realtime")
		{
			const int value = snd_config_get_bool(entry);
			if (value < 0)
			{
				SNDERR("boxhost: realtime must be a boolean");
				delete d;
				return -EINVAL;
			}
			d->paced = value != 0;
			continue;
		}
		SNDERR("boxhost: unknown field %s", id);
		delete d;
		return -EINVAL;
	}

	d->report = reinterpret_cast<EventHook>(dlsym(RTLD_DEFAULT, "boxhost_sound_event"));
	d->clock = reinterpret_cast<ClockHook>(dlsym(RTLD_DEFAULT, "boxhost_sound_clock"));
	d->pollFd = d->paced ? timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)
	                     : eventfd(1, EFD_NONBLOCK | EFD_CLOEXEC);
	if (d->pollFd < 0)
	{
		const int err = -errno;
		delete d;
		return err;
	}

	d->io.version = SND_PCM_IOPLUG_VERSION;
	d->io.name = "box host sound device";
	d->io.flags = SND_PCM_IOPLUG_FLAG_BOUNDARY_WA | SND_PCM_IOPLUG_FLAG_MONOTONIC;
	d->io.mmap_rw = 0;
	d->io.poll_fd = d->pollFd;
	d->io.poll_events = POLLIN;
	d->io.callback = &callbacks;
	d->io.private_data = d;
	int err = snd_pcm_ioplug_create(&d->io, name, stream, mode);
	if (err < 0)
	{
		close(d->pollFd);
		delete d;
		return err;
	}
	err = setConstraints(&d->io);
	if (err < 0)
	{
		snd_pcm_ioplug_delete(&d->io); // calls onClose
		return err;
	}
	*pcmp = d->io.pcm;
	return 0;
}
SND_PCM_PLUGIN_SYMBOL(boxhost);
