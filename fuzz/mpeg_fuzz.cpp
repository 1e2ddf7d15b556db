// The MPEG player's decoding loop on a file holding the input, into a sound
// device that takes everything.
#include <cstdio>
#include <cstdlib>

#include "fuzz/memfile.h"
#include "mp3play/mp3play.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static MemFile track("track.mp3");
	static const int dsp = soundSink();
	track.fill(data, size);
	FILE* file = std::fopen(track.path(), "r");
	if (!file)
		std::abort();
	CMP3Player* player = CMP3Player::getInstance();
	player->fileSize = static_cast<long>(size);
	player->running = true;
	player->MpegAudioDecoder(file, dsp);
	std::fclose(file);
	resetSoundSink();
	return 0;
}
