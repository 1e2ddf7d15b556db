#include "stillpicture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <mpeg2dec/mpeg2.h>
#include <mpeg2dec/mpeg2convert.h>
}

namespace
{
// A still picture is a few hundred kilobytes; anything far larger is not one.
constexpr size_t maxFileSize = 16u << 20;
// MPEG-2 main profile at high level; larger sizes are refused before allocating.
constexpr unsigned maxWidth = 1920, maxHeight = 1152;

struct DecoderCloser
{
	void operator()(mpeg2dec_t* decoder) const { mpeg2_close(decoder); }
};

bool copyPicture(const mpeg2_info_t& info, boxhost::RgbImage& image)
{
	const mpeg2_sequence_t& sequence = *info.sequence;
	const unsigned width = sequence.picture_width, height = sequence.picture_height;
	if (!width || !height || width > sequence.width || height > sequence.height)
		return false;
	// The converter writes rows of the coded width.
	const size_t stride = static_cast<size_t>(sequence.width) * 3;
	const uint8_t* rgb = info.display_fbuf->buf[0];
	image.width = static_cast<int>(width);
	image.height = static_cast<int>(height);
	image.rgb.resize(static_cast<size_t>(width) * height * 3);
	for (unsigned row = 0; row < height; ++row)
		std::memcpy(&image.rgb[static_cast<size_t>(row) * width * 3], rgb + row * stride, static_cast<size_t>(width) * 3);
	return true;
}
} // namespace

bool boxhost::decodeStillPicture(const uint8_t* data, size_t size, RgbImage& image, std::string& error)
{
	std::unique_ptr<mpeg2dec_t, DecoderCloser> decoder(mpeg2_init());
	if (!decoder)
	{
		error = "no memory for the decoder";
		return false;
	}
	const mpeg2_info_t* info = mpeg2_info(decoder.get());
	// libmpeg2 reads from a mutable buffer; the sequence end code after the data
	// makes it hand out the last picture of a stream that lacks one.
	std::vector<uint8_t> stream(data, data + size);
	uint8_t sequenceEnd[] = {0x00, 0x00, 0x01, 0xb7};
	mpeg2_buffer(decoder.get(), stream.data(), stream.data() + stream.size());
	bool endFed = false;
	bool sequenceSeen = false;
	bool pictureSeen = false;
	for (;;)
	{
		switch (mpeg2_parse(decoder.get()))
		{
		case STATE_BUFFER:
			if (endFed)
			{
				error = sequenceSeen ? "no complete picture" : "not an MPEG video stream";
				return false;
			}
			mpeg2_buffer(decoder.get(), sequenceEnd, sequenceEnd + sizeof sequenceEnd);
			endFed = true;
			break;
		case STATE_SEQUENCE:
			if (info->sequence->width > maxWidth || info->sequence->height > maxHeight)
			{
				error = "picture too large (" + std::to_string(info->sequence->width) + "x" +
				        std::to_string(info->sequence->height) + ")";
				return false;
			}
			if (mpeg2_convert(decoder.get(), mpeg2convert_rgb24, nullptr))
			{
				error = "no RGB conversion for this stream";
				return false;
			}
			sequenceSeen = true;
			break;
		case STATE_PICTURE:
			pictureSeen = true;
			break;
		case STATE_SLICE:
		case STATE_END:
		case STATE_INVALID_END:
			// Without a decoded picture libmpeg2 may still name a frame buffer
			// that holds nothing (a stream cut after its headers).
			if (sequenceSeen && pictureSeen && info->display_picture && info->display_fbuf &&
			    info->display_fbuf->buf[0] && info->sequence)
			{
				if (copyPicture(*info, image))
					return true;
				error = "bad picture size";
				return false;
			}
			break;
		default:
			break;
		}
	}
}

bool boxhost::loadStillPicture(const std::string& path, RgbImage& image, std::string& error)
{
	const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	struct stat info = {};
	if (fd < 0 || fstat(fd, &info) < 0 || !S_ISREG(info.st_mode))
	{
		error = fd < 0 ? std::strerror(errno) : "not a regular file";
		if (fd >= 0)
			close(fd);
		return false;
	}
	std::vector<uint8_t> data;
	uint8_t chunk[65536];
	ssize_t got;
	while ((got = read(fd, chunk, sizeof chunk)) != 0)
	{
		if (got < 0 && errno == EINTR)
			continue;
		if (got < 0 || data.size() + static_cast<size_t>(got) > maxFileSize)
		{
			error = got < 0 ? std::strerror(errno) : "file too large";
			close(fd);
			return false;
		}
		data.insert(data.end(), chunk, chunk + got);
	}
	close(fd);
	return decodeStillPicture(data.data(), data.size(), image, error);
}
