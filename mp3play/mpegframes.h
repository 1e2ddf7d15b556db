#pragma once
// What the MPEG loop reads from the stream beside the audio: whether a frame is
// followed by one that agrees with it, the Xing/Info or VBRI header frame at
// the start, and the tags at the end of the file.
#include <mad.h>

#include <cstdio>

// Whether the frame libmad has just decoded is followed, where it ends, by a
// frame header of the same layer, version, sample rate and channel mode (free
// format only by free format). False when the next header is not in the buffer.
bool nextHeaderAgrees(const mad_stream& stream);

// Whether the frame libmad has just decoded is followed by two frames whose
// headers agree, each where the one before ends: the stream is MPEG audio,
// not bytes that happen to look like a frame header.
bool streamConfirmed(const mad_stream& stream);

// A Layer III frame that carries a Xing/Info or VBRI header instead of audio.
struct InfoFrame
{
	bool found = false;
	unsigned long frames = 0; // audio frames after this one; 0: not given
	unsigned long bytes = 0;  // bytes of the stream, this frame included; 0: not given
};
InfoFrame readInfoFrame(const mad_stream& stream, const mad_header& header);

// The bytes of the ID3v1 and APEv2 tags at the end of a file of `size` bytes.
// Reads the file's end and puts it back at its start.
long trailingTagBytes(FILE* file, long size);
