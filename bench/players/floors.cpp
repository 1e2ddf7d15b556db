#include "bench/players/floors.h"

#include <tremor/ivorbisfile.h>
#include <unistd.h>

#include <cstring>

#include "mp3play/mp3play.h"

void madFloor(FILE* file, int sink)
{
	mad_stream stream;
	mad_frame frame;
	mad_synth synth;
	mad_stream_init(&stream);
	mad_frame_init(&frame);
	mad_synth_init(&synth);
	static unsigned char input[16384 + MAD_BUFFER_GUARD];
	unsigned char output[4088];
	size_t filled = 0;
	bool atEnd = false;
	for (;;)
	{
		if (!stream.buffer || stream.error == MAD_ERROR_BUFLEN)
		{
			if (atEnd)
				break;
			size_t kept = stream.next_frame ? static_cast<size_t>(stream.bufend - stream.next_frame) : 0;
			std::memmove(input, stream.next_frame, kept);
			kept += std::fread(input + kept, 1, 16384 - kept, file);
			if (std::feof(file))
			{
				std::memset(input + kept, 0, MAD_BUFFER_GUARD);
				kept += MAD_BUFFER_GUARD;
				atEnd = true;
			}
			mad_stream_buffer(&stream, input, kept);
			stream.error = MAD_ERROR_NONE;
		}
		if (mad_frame_decode(&frame, &stream) != 0)
		{
			if (MAD_RECOVERABLE(stream.error) || stream.error == MAD_ERROR_BUFLEN)
				continue;
			break;
		}
		mad_synth_frame(&synth, &frame);
		const mad_fixed_t* left = synth.pcm.samples[0];
		const mad_fixed_t* right = synth.pcm.channels == 2 ? synth.pcm.samples[1] : left;
		for (unsigned i = 0; i < synth.pcm.length; ++i)
		{
			const auto l = static_cast<uint16_t>(toPcm16(left[i]));
			const auto r = static_cast<uint16_t>(toPcm16(right[i]));
			output[filled] = static_cast<unsigned char>(l >> 8);
			output[filled + 1] = static_cast<unsigned char>(l);
			output[filled + 2] = static_cast<unsigned char>(r >> 8);
			output[filled + 3] = static_cast<unsigned char>(r);
			filled += 4;
			if (filled == sizeof output)
			{
				[[maybe_unused]] const ssize_t w = write(sink, output, filled);
				filled = 0;
			}
		}
	}
	[[maybe_unused]] const ssize_t w = write(sink, output, filled);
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
