// The Ogg player's decoding loop on a file holding the input, into a sound
// device that takes everything. The loop closes the file itself.
#include <cstdio>
#include <cstdlib>

#include "fuzz/memfile.h"
#include "oggplay/oggplay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static MemFile track("track.ogg");
	static const int dsp = soundSink();
	track.fill(data, size);
	FILE* file = std::fopen(track.path(), "r");
	if (!file)
		std::abort();
	Vorbisplay* player = Vorbisplay::getInstance();
	player->fileSize = static_cast<long>(size);
	player->stopped = 0;
	player->running = true;
	player->OggAudioDecoder(file, dsp);
	resetSoundSink();
	return 0;
}
