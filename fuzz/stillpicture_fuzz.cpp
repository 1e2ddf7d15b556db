// The box host's still-picture decoder on the input's bytes, in this process
// (the host runs it in a child), so that libFuzzer sees libmpeg2's coverage and
// crashes.
#include <cstdint>
#include <string>

#include "picture/stillpicture.h"

extern "C" {
#include <mpeg2dec/mpeg2.h>
}

// libmpeg2's plain C routines in place of its SIMD ones: those are inline
// assembly, whose stores AddressSanitizer does not check.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	mpeg2_accel(0);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	boxhost::RgbImage image;
	std::string error;
	boxhost::decodeStillPictureHere(data, size, image, error);
	return 0;
}
