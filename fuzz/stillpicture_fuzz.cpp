// The box host's still-picture decoder on the input's bytes.
#include <string>

#include "stillpicture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	boxhost::RgbImage image;
	std::string error;
	boxhost::decodeStillPicture(data, size, image, error);
	return 0;
}
