#include "picture/stillpicture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <mpeg2dec/mpeg2.h>
}

namespace
{
// A still picture is a few hundred kilobytes; anything far larger is not one.
constexpr size_t maxFileSize = 16u << 20;
// MPEG-2 main profile at high level; larger sizes are refused before allocating.
constexpr unsigned maxWidth = 1920, maxHeight = 1152;
// The picture shown is the stream's first; a stream that has shown none after
// this many is not a still picture.
constexpr int maxPictures = 16;
// A still picture decodes in milliseconds; the decoder is stopped after this.
constexpr unsigned decodeSeconds = 10;

struct DecoderCloser
{
	void operator()(mpeg2dec_t* decoder) const { mpeg2_close(decoder); }
};

uint8_t clamp(int value)
{
	return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// The planes' sizes as libmpeg2 allocates them for this sequence: Y of the
// coded size, each chroma plane of the chroma size. Anything else (a chroma
// plane of another shape, a picture larger than its coded size) is refused, so
// that every read below stays inside the planes.
bool planesFit(const mpeg2_sequence_t& s)
{
	auto halfOrWhole = [](unsigned chroma, unsigned luma) { return chroma == luma || chroma * 2 == luma; };
	return s.width && s.height && s.width <= maxWidth && s.height <= maxHeight && s.picture_width &&
	       s.picture_height && s.picture_width <= s.width && s.picture_height <= s.height &&
	       halfOrWhole(s.chroma_width, s.width) && halfOrWhole(s.chroma_height, s.height);
}

// YUV (ITU-R BT.601, studio range) to RGB, converted here rather than by
// libmpeg2's converter so that the sizes read and written are ours to check.
void copyPicture(const mpeg2_sequence_t& s, const mpeg2_fbuf_t& frame, boxhost::RgbImage& image)
{
	const unsigned width = s.picture_width, height = s.picture_height;
	const unsigned xShift = s.chroma_width == s.width ? 0 : 1;
	const unsigned yShift = s.chroma_height == s.height ? 0 : 1;
	image.width = static_cast<int>(width);
	image.height = static_cast<int>(height);
	image.rgb.resize(static_cast<size_t>(width) * height * 3);
	uint8_t* out = image.rgb.data();
	for (unsigned row = 0; row < height; ++row)
	{
		const uint8_t* y = frame.buf[0] + static_cast<size_t>(row) * s.width;
		const size_t chromaRow = static_cast<size_t>(row >> yShift) * s.chroma_width;
		const uint8_t* u = frame.buf[1] + chromaRow;
		const uint8_t* v = frame.buf[2] + chromaRow;
		for (unsigned column = 0; column < width; ++column)
		{
			const int c = 298 * (y[column] - 16) + 128;
			const int d = u[column >> xShift] - 128, e = v[column >> xShift] - 128;
			*out++ = clamp((c + 409 * e) >> 8);
			*out++ = clamp((c - 100 * d - 208 * e) >> 8);
			*out++ = clamp((c + 516 * d) >> 8);
		}
	}
}
} // namespace

bool boxhost::decodeStillPictureHere(const uint8_t* data, size_t size, RgbImage& image, std::string& error)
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
	int pictures = 0;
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
			if (!planesFit(*info->sequence))
			{
				error = "unusable picture size (" + std::to_string(info->sequence->width) + "x" +
				        std::to_string(info->sequence->height) + ")";
				return false;
			}
			sequenceSeen = true;
			break;
		case STATE_PICTURE:
			if (++pictures > maxPictures)
			{
				error = "no picture to show among the first " + std::to_string(maxPictures);
				return false;
			}
			// libmpeg2 0.5.1 keeps a field's slices inside the picture with an
			// unsigned "height - 16", which wraps for a field less than one
			// macroblock high: it then writes a whole macroblock row past its
			// frame buffers. Only a field picture of a 16-line progressive
			// sequence (not a valid stream) is that short, and it is refused
			// here, before its slices are decoded. A second field always
			// follows a first one, so this covers both.
			if (info->current_picture && info->current_picture->nb_fields == 1 && info->sequence &&
			    info->sequence->height < 32)
			{
				error = "unusable picture size (" + std::to_string(info->sequence->width) + "x" +
				        std::to_string(info->sequence->height) + " in fields)";
				return false;
			}
			break;
		case STATE_INVALID_END:
			// A sequence ended by a broken one: libmpeg2 has already freed its
			// frame buffers, although display_fbuf still names one.
			error = "no complete picture";
			return false;
		case STATE_SLICE:
		case STATE_END:
			// Without a decoded picture libmpeg2 may still name a frame buffer
			// that holds nothing (a stream cut after its headers).
			if (sequenceSeen && pictures && info->display_picture && info->display_fbuf && info->sequence)
			{
				const mpeg2_fbuf_t& frame = *info->display_fbuf;
				if (!planesFit(*info->sequence) || !frame.buf[0] || !frame.buf[1] || !frame.buf[2])
				{
					error = "bad picture size";
					return false;
				}
				copyPicture(*info->sequence, frame, image);
				return true;
			}
			break;
		default:
			break;
		}
	}
}

namespace
{
// What the decoding process sends back: this, then the picture's bytes or the
// reason's.
struct Reply
{
	uint32_t decoded;
	uint32_t width, height;
	uint32_t bytes;
};

bool writeAll(int fd, const void* data, size_t size)
{
	const char* p = static_cast<const char*>(data);
	while (size)
	{
		const ssize_t wrote = write(fd, p, size);
		if (wrote < 0 && errno == EINTR)
			continue;
		if (wrote <= 0)
			return false;
		p += wrote;
		size -= static_cast<size_t>(wrote);
	}
	return true;
}

bool readAll(int fd, void* data, size_t size)
{
	char* p = static_cast<char*>(data);
	while (size)
	{
		const ssize_t got = read(fd, p, size);
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0)
			return false;
		p += got;
		size -= static_cast<size_t>(got);
	}
	return true;
}

[[noreturn]] void decodeInChild(const uint8_t* data, size_t size, int out)
{
	// A stream that crashes libmpeg2 ends this process quietly, and one that
	// keeps it busy is cut short.
	for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
		std::signal(signal, SIG_DFL);
	alarm(decodeSeconds);
	boxhost::RgbImage image;
	std::string error;
	const bool decoded = boxhost::decodeStillPictureHere(data, size, image, error);
	const Reply reply{decoded, static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height),
	                  static_cast<uint32_t>(decoded ? image.rgb.size() : error.size())};
	const bool sent = writeAll(out, &reply, sizeof reply) &&
	                  (decoded ? writeAll(out, image.rgb.data(), image.rgb.size()) : writeAll(out, error.data(), error.size()));
	_exit(sent ? 0 : 1);
}
} // namespace

// libmpeg2 has been seen to crash and to write outside its buffers on broken
// streams, so it runs in a process of its own: whatever a file does to it, the
// host only sees a picture or a refusal.
bool boxhost::decodeStillPicture(const uint8_t* data, size_t size, RgbImage& image, std::string& error)
{
	int channel[2];
	if (pipe2(channel, O_CLOEXEC) != 0)
	{
		error = std::string("no pipe for the decoder: ") + std::strerror(errno);
		return false;
	}
	const pid_t pid = fork();
	if (pid == 0)
	{
		close(channel[0]);
		decodeInChild(data, size, channel[1]);
	}
	close(channel[1]);
	if (pid < 0)
	{
		error = std::string("cannot start the decoder: ") + std::strerror(errno);
		close(channel[0]);
		return false;
	}
	Reply reply = {};
	std::string payload;
	bool received = readAll(channel[0], &reply, sizeof reply) &&
	                reply.bytes <= static_cast<size_t>(maxWidth) * maxHeight * 3 &&
	                (!reply.decoded || reply.bytes == static_cast<size_t>(reply.width) * reply.height * 3);
	if (received)
	{
		payload.resize(reply.bytes);
		received = readAll(channel[0], &payload[0], payload.size());
	}
	close(channel[0]);
	int status = 0;
	while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
	{
	}
	if (!received || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
	{
		error = WIFSIGNALED(status) ? "the decoder failed on this stream (signal " + std::to_string(WTERMSIG(status)) + ")"
		                            : "the decoder failed on this stream";
		return false;
	}
	if (!reply.decoded)
	{
		error = payload;
		return false;
	}
	image.width = static_cast<int>(reply.width);
	image.height = static_cast<int>(reply.height);
	image.rgb.assign(payload.begin(), payload.end());
	return true;
}

bool boxhost::loadStillPicture(const std::string& path, RgbImage& image, std::string& error)
{
	// A FIFO or a device named .mvi must not stop the GUI: nothing is waited for.
	const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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
