/*
 * Decodes a whole MPEG or Ogg Vorbis file in a bare loop and writes 16-bit PCM to a descriptor,
 * ignoring write errors. The MPEG loop works in static buffers, so calls must not overlap, and
 * leaves the file for the caller to close. The Vorbis loop hands it to the library, which closes
 * it once opening has succeeded.
 */
#include "bench/players/floors.h"

#include <mad.h>
#include <tremor/ivorbisfile.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace
{
// Shifted down and saturated, stored in the machine's order (big-endian on
// the box): the least a conversion can do.
inline int16_t pcm16(mad_fixed_t s)
{
	// With 28 fraction bits the shift is by 13: 0.5 (0x08000000) gives 16384, but 1.0 would give
	// 32768, one past int16_t.
	if (s >= MAD_F_ONE)
		return 32767;
	if (s < -MAD_F_ONE)
		return -32768;
	return static_cast<int16_t>(s >> (MAD_F_FRACBITS - 15));
}
} // namespace

void madFloor(FILE* file, int sink)
{
	mad_stream stream;
	mad_frame frame;
	mad_synth synth;
	mad_stream_init(&stream);
	mad_frame_init(&frame);
	mad_synth_init(&synth);
	static unsigned char input[16384 + MAD_BUFFER_GUARD];
	static int16_t output[2 * 1152];
	bool atEnd = false;
	for (;;)
	{
		if (!stream.buffer || stream.error == MAD_ERROR_BUFLEN)
		{
			if (atEnd)
				break;
			// The undecoded tail moves to the front, so that a frame cut by the buffer's end is
			// whole after the refill.
			size_t kept = stream.next_frame ? static_cast<size_t>(stream.bufend - stream.next_frame) : 0;
			std::memmove(input, stream.next_frame, kept);
			kept += std::fread(input + kept, 1, 16384 - kept, file);
			if (std::feof(file))
			{
				// libmad needs zeros after the last frame to decode it.
				std::memset(input + kept, 0, MAD_BUFFER_GUARD);
				kept += MAD_BUFFER_GUARD;
				atEnd = true;
			}
			mad_stream_buffer(&stream, input, kept);
		}
		if (mad_frame_decode(&frame, &stream) != 0)
		{
			// BUFLEN is not among the recoverable codes, yet it only asks for the refill above.
			if (MAD_RECOVERABLE(stream.error) || stream.error == MAD_ERROR_BUFLEN)
				continue;
			break;
		}
		mad_synth_frame(&synth, &frame);
		const mad_fixed_t* left = synth.pcm.samples[0];
		const mad_fixed_t* right = synth.pcm.channels == 2 ? synth.pcm.samples[1] : left;
		const unsigned length = synth.pcm.length;
		for (unsigned i = 0; i < length; ++i)
		{
			output[2 * i] = pcm16(left[i]);
			output[2 * i + 1] = pcm16(right[i]);
		}
		[[maybe_unused]] const ssize_t w = write(sink, output, length * 4);
	}
	mad_synth_finish(&synth);
	mad_frame_finish(&frame);
	mad_stream_finish(&stream);
}

void tremorFloor(FILE* file, int sink)
{
	OggVorbis_File vf;
	if (ov_open(file, &vf, nullptr, 0) < 0)
		return;
	char pcm[4096];
	int section = 0;
	long got;
	while ((got = ov_read(&vf, pcm, sizeof pcm, &section)) > 0)
		[[maybe_unused]] const ssize_t w = write(sink, pcm, static_cast<size_t>(got));
	ov_clear(&vf);
}
