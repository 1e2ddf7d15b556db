// The Ogg player's decoding loop on the input, into a sound device that takes
// everything: from a file holding it, and as a live stream gives it (read on,
// never sought). The loop closes the file itself.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/memfile.h"
#include "oggplay/oggplay.h"

namespace
{
struct Live
{
	const uint8_t* data;
	size_t size;
	size_t at;
};

FILE* liveStream(Live& live)
{
	cookie_io_functions_t calls{};
	calls.read = [](void* cookie, char* out, size_t n) -> ssize_t {
		Live& s = *static_cast<Live*>(cookie);
		const size_t k = std::min(n, s.size - s.at);
		std::memcpy(out, s.data + s.at, k);
		s.at += k;
		return static_cast<ssize_t>(k);
	};
	return fopencookie(&live, "r", calls);
}

void decode(FILE* file, long size, int dsp)
{
	if (!file)
		std::abort();
	Vorbisplay* player = Vorbisplay::getInstance();
	player->fileSize = size;
	player->stopped = 0;
	player->running = true;
	player->OggAudioDecoder(file, dsp);
	resetSoundSink();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static MemFile track("track.ogg");
	static const int dsp = soundSink();
	track.fill(data, size);
	decode(std::fopen(track.path(), "r"), static_cast<long>(size), dsp);
	Live live{data, size, 0};
	decode(liveStream(live), -1, dsp);
	return 0;
}
