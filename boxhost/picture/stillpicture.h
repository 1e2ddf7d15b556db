#pragma once
// Still pictures (.mvi): an MPEG-2 video stream whose first picture is shown.
#include <cstddef>
#include <cstdint>
#include <string>

#include "front/frontend.h"

namespace boxhost
{
// Decodes the first complete picture of the stream to RGB. On failure returns
// false with the reason and leaves image alone. The decoding runs in a child
// process, so that a stream that crashes the decoder only fails here.
bool decodeStillPicture(const uint8_t* data, size_t size, RgbImage& image, std::string& error);
// The same decoding in this process: what that child runs. For the fuzzer and
// tests, which want the decoder's faults where they can see them.
bool decodeStillPictureHere(const uint8_t* data, size_t size, RgbImage& image, std::string& error);
bool loadStillPicture(const std::string& path, RgbImage& image, std::string& error);
} // namespace boxhost
