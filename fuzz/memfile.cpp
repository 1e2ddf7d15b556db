#include "memfile.h"

#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace
{
[[noreturn]] void fail(const char* what)
{
	std::perror(what);
	std::abort();
}

int sinkDescriptor = -1;
} // namespace

MemFile::MemFile(const char* label) : descriptor(memfd_create(label, MFD_CLOEXEC))
{
	if (descriptor < 0)
		fail("memfd_create");
	std::snprintf(name, sizeof name, "/proc/self/fd/%d", descriptor);
}

MemFile::~MemFile()
{
	close(descriptor);
}

void MemFile::fill(const uint8_t* data, size_t size)
{
	if (ftruncate(descriptor, 0) != 0)
		fail("ftruncate");
	size_t done = 0;
	while (done < size)
	{
		const ssize_t wrote = pwrite(descriptor, data + done, size - done, static_cast<off_t>(done));
		if (wrote <= 0)
			fail("pwrite");
		done += static_cast<size_t>(wrote);
	}
}

int soundSink()
{
	static MemFile device("dsp");
	sinkDescriptor = device.fd();
	return sinkDescriptor;
}

void resetSoundSink()
{
	if (ftruncate(sinkDescriptor, 0) != 0 || lseek(sinkDescriptor, 0, SEEK_SET) != 0)
		fail("resetting the sound sink");
}

// The players set the format, channels and rate of their device with OSS
// requests ('P'); the sink takes them as a device would. Everything else goes
// to the kernel unchanged.
extern "C" int ioctl(int fd, unsigned long request, ...)
{
	va_list args;
	va_start(args, request);
	void* argument = va_arg(args, void*);
	va_end(args);
	if (fd >= 0 && fd == sinkDescriptor && _IOC_TYPE(request) == 'P')
		return 0;
	return static_cast<int>(syscall(SYS_ioctl, fd, request, argument));
}
