// The MPEG player's tag reader on a file holding the input.
#include "fuzz/memfile.h"
#include "mp3play/mp3play.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static MemFile track("track.mp3");
	track.fill(data, size);
	CMP3Player::getInstance()->get_id3(track.path());
	return 0;
}
