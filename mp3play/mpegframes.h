#pragma once
// What the MPEG loop reads from the stream beside the audio: whether a frame
// begins MPEG audio, the Xing/Info or VBRI header frame at the start, where
// the last frame ends and the tags at the end of the file.
#include <mad.h>

#include <cstdio>

// Tells whether the frame libmad has just decoded begins MPEG audio, not bytes
// that happen to look like frame headers (periodic tables in programs pass
// for a few Layer I frames): the next frames must follow it, each where the
// one before ends, agree with it and decode without error. A stream of fewer
// frames counts when its frames reach the end of the audio.
class StreamCheck
{
public:
	// Frames of a confirmed stream, the decoded one included.
	static constexpr int frames = 4;

	StreamCheck();
	~StreamCheck();
	StreamCheck(const StreamCheck&) = delete;
	StreamCheck& operator=(const StreamCheck&) = delete;

	// `audioEnd`: where the audio ends, when that is in the buffer (else null).
	bool confirms(const mad_stream& stream, const mad_header& header, const unsigned char* audioEnd);

private:
	// The following frames are decoded on a copy of the stream, with their
	// own frame state and bit reservoir, so the real decoding is untouched.
	mad_frame frame;
	unsigned char mainData[MAD_BUFFER_MDLEN];
};

// A Layer III frame that carries a Xing/Info or VBRI header instead of audio.
struct InfoFrame
{
	bool found = false;
	unsigned long frames = 0; // audio frames after this one; 0: not given
	unsigned long bytes = 0;  // bytes of the stream, this frame included; 0: not given
};
InfoFrame readInfoFrame(const mad_stream& stream, const mad_header& header);

// The file offset where the last frame of the stream ends, for a stream whose
// first frame, `header`, starts at `first` and whose audio ends at `end` at
// the latest (junk may follow the last frame). Looks back up to 256 KiB from
// `end`; `end` when no frame is found there, or when `file` cannot seek. Puts
// `file` back where it was.
long lastFrameEnd(FILE* file, long first, long end, const mad_header& header, unsigned long freerate);

// The bytes of the tags at the end of a file of `size` bytes, each measured by
// its own size: ID3v1 (and its extended part), APEv2, ID3v2.4 with a footer
// and Lyrics3v2, in any order. Puts the file back at its start.
long trailingTagBytes(FILE* file, long size);
