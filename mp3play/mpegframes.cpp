#include "mp3play/mpegframes.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace
{
uint32_t bigEndian32(const unsigned char* p)
{
	return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

uint32_t littleEndian32(const unsigned char* p)
{
	return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

constexpr long apeFooterSize = 32;
constexpr long id3v1Size = 128;
constexpr long id3v1ExtendedSize = 227; // "TAG+", before an ID3v1 tag
constexpr long id3v2FooterSize = 10;
constexpr long lyrics3Trailer = 15;      // six digits of size, "LYRICS200"
constexpr int maxTrailingTags = 16;

// `count` bytes at `offset` of `file`, which is left anywhere (the caller
// puts it back).
bool readExactly(FILE* file, unsigned char* bytes, long count, long offset)
{
	return offset >= 0 && fseeko(file, offset, SEEK_SET) == 0 &&
	       std::fread(bytes, 1, static_cast<size_t>(count), file) == static_cast<size_t>(count);
}

// The size of the tag that ends at `end`, by what the tag says of itself: an
// ID3v1 tag (with its extended part), an APEv2 tag (with its header), an
// ID3v2.4 tag with its footer or a Lyrics3v2 block; 0 when none ends there.
long tagBefore(FILE* file, long end)
{
	unsigned char last[id3v1Size];
	const long have = std::min(end, id3v1Size);
	if (have < id3v2FooterSize || !readExactly(file, last, have, end - have))
		return 0;
	const unsigned char* tail = last + have; // one past the last byte
	if (have == id3v1Size && std::memcmp(last, "TAG", 3) == 0)
	{
		unsigned char extended[4];
		if (readExactly(file, extended, 4, end - id3v1Size - id3v1ExtendedSize) &&
		    std::memcmp(extended, "TAG+", 4) == 0)
			return id3v1Size + id3v1ExtendedSize;
		return id3v1Size;
	}
	if (have >= apeFooterSize && std::memcmp(tail - apeFooterSize, "APETAGEX", 8) == 0)
	{
		// The size counts the items and the footer; a header may come first.
		const unsigned char* footer = tail - apeFooterSize;
		const uint32_t ape = littleEndian32(footer + 12);
		if (ape < apeFooterSize || ape > static_cast<unsigned long>(end))
			return 0;
		const long whole = static_cast<long>(ape) + ((littleEndian32(footer + 20) & 0x80000000u) ? apeFooterSize : 0);
		return whole <= end ? whole : 0;
	}
	const unsigned char* footer = tail - id3v2FooterSize;
	if (std::memcmp(footer, "3DI", 3) == 0 && footer[3] != 0xFF && footer[4] != 0xFF &&
	    !((footer[6] | footer[7] | footer[8] | footer[9]) & 0x80))
	{
		const long whole = (long{footer[6]} << 21 | long{footer[7]} << 14 | long{footer[8]} << 7 | footer[9]) +
		                   2 * id3v2FooterSize;
		unsigned char header[3];
		return whole <= end && readExactly(file, header, 3, end - whole) && std::memcmp(header, "ID3", 3) == 0 ? whole
		                                                                                                     : 0;
	}
	if (have >= lyrics3Trailer && std::memcmp(tail - 9, "LYRICS200", 9) == 0)
	{
		long lyrics = 0;
		for (const unsigned char* d = tail - lyrics3Trailer; d < tail - 9; ++d)
		{
			if (*d < '0' || *d > '9')
				return 0;
			lyrics = lyrics * 10 + (*d - '0');
		}
		// The size counts from "LYRICSBEGIN" to the six digits.
		const long whole = lyrics + lyrics3Trailer;
		unsigned char begin[11];
		return whole <= end && readExactly(file, begin, 11, end - whole) && std::memcmp(begin, "LYRICSBEGIN", 11) == 0
		           ? whole
		           : 0;
	}
	return 0;
}

bool mono(const mad_header& header)
{
	return header.mode == MAD_MODE_SINGLE_CHANNEL;
}

// A header that real encoders write: no reserved emphasis, and free format
// only in Layer III (libmad puts no bound on a free-format rate in Layers I
// and II, which programs' tables then pass for).
bool plausible(const mad_header& header)
{
	return header.emphasis != MAD_EMPHASIS_RESERVED &&
	       (header.layer == MAD_LAYER_III || !(header.flags & MAD_FLAG_FREEFORMAT));
}

// Two frames of one stream: same layer, sample rate (and so version) and
// number of channels, free format only with free format. Stereo and joint
// stereo may alternate, and a header frame may name another stereo mode.
bool sameStream(const mad_header& a, const mad_header& b)
{
	return plausible(b) && a.layer == b.layer && a.samplerate == b.samplerate && mono(a) == mono(b) &&
	       (a.flags & MAD_FLAG_FREEFORMAT) == (b.flags & MAD_FLAG_FREEFORMAT);
}

// Whether the bits the samples of a Layer I or II frame leave, its ancillary
// data, are all zero.
bool blankAncillary(const mad_stream& stream)
{
	mad_bitptr bits = stream.anc_ptr;
	for (unsigned left = stream.anc_bitlen; left > 0;)
	{
		const unsigned n = std::min(left, 16u);
		if (mad_bit_read(&bits, n) != 0)
			return false;
		left -= n;
	}
	return true;
}

// A frame as encoders write it: Layer I frames carry no ancillary data (in
// programs' tables that pass for Layer I, the bits the samples leave are
// anything).
bool plainFrame(const mad_stream& stream, const mad_header& header)
{
	return header.layer != MAD_LAYER_I || blankAncillary(stream);
}

// The end of the last run of frames of the first frame's layer in `bytes`
// (`size` bytes and a zero guard after them), counted from `bytes`; -1 when
// there is none. A run counts from three frames on, or from one when it
// starts at `bytes` and that is the stream's first frame. The run's frames
// agree with each other, not with the first frame: files may be joined.
long lastRunEnd(const unsigned char* bytes, long size, const mad_header& first, unsigned long freerate, bool atFirst)
{
	long last = -1;
	long p = 0;
	while (p + 4 <= size)
	{
		if (bytes[p] != 0xFF || (bytes[p + 1] & 0xE0) != 0xE0)
		{
			++p;
			continue;
		}
		mad_stream stream;
		mad_stream_init(&stream);
		// In sync from the start: each header must sit where the one before ends.
		mad_stream_buffer(&stream, bytes + p, static_cast<unsigned long>(size - p + MAD_BUFFER_GUARD));
		stream.freerate = freerate;
		mad_header header, previous{};
		mad_header_init(&header);
		int run = 0;
		long end = p;
		while (mad_header_decode(&header, &stream) == 0 && header.layer == first.layer &&
		       (run == 0 ? plausible(header) : sameStream(previous, header)))
		{
			previous = header;
			++run;
			end = stream.next_frame - bytes;
		}
		// A last frame that the file cuts short still counts.
		if (run >= 1 && stream.error == MAD_ERROR_BUFLEN && header.layer == first.layer &&
		    sameStream(previous, header))
			end = size;
		mad_stream_finish(&stream);
		if (run >= 3 || (run >= 1 && atFirst && p == 0))
		{
			last = end;
			p = end;
		}
		else
			++p;
	}
	return last;
}
} // namespace

StreamCheck::StreamCheck()
{
	mad_frame_init(&frame);
}

StreamCheck::~StreamCheck()
{
	mad_frame_finish(&frame);
}

bool StreamCheck::confirms(const mad_stream& stream, const mad_header& header, const unsigned char* audioEnd)
{
	if (!plausible(header) || !plainFrame(stream, header))
		return false;
	mad_stream probe = stream;
	if (stream.main_data)
		std::memcpy(mainData, *stream.main_data, stream.md_len);
	probe.main_data = &mainData;
	for (int n = 1; n < frames; ++n)
	{
		if (probe.next_frame == audioEnd)
			return n >= 2;
		if (mad_frame_decode(&frame, &probe) != 0 || !sameStream(header, frame.header) ||
		    !plainFrame(probe, frame.header))
			return false;
	}
	return true;
}

InfoFrame readInfoFrame(const mad_stream& stream, const mad_header& header)
{
	InfoFrame info;
	if (header.layer != MAD_LAYER_III)
		return info;
	const unsigned char* frame = stream.this_frame;
	const long length = stream.next_frame - frame;
	const bool mono = header.mode == MAD_MODE_SINGLE_CHANNEL;
	const long sideInfo = (header.flags & MAD_FLAG_LSF_EXT) ? (mono ? 9 : 17) : (mono ? 17 : 32);
	// After the side information; lame leaves the CRC out of that place.
	for (const long xing : {4 + sideInfo, 6 + sideInfo})
	{
		if (length < xing + 16 ||
		    (std::memcmp(frame + xing, "Xing", 4) != 0 && std::memcmp(frame + xing, "Info", 4) != 0))
			continue;
		info.found = true;
		const uint32_t flags = bigEndian32(frame + xing + 4);
		const unsigned char* field = frame + xing + 8;
		if (flags & 1)
		{
			info.frames = bigEndian32(field);
			field += 4;
		}
		if ((flags & 2) && field + 4 <= frame + length)
			info.bytes = bigEndian32(field);
		return info;
	}
	// VBRI sits at a fixed place after the header.
	constexpr long vbri = 36;
	if (length >= vbri + 18 && std::memcmp(frame + vbri, "VBRI", 4) == 0)
	{
		info.found = true;
		info.bytes = bigEndian32(frame + vbri + 10);
		info.frames = bigEndian32(frame + vbri + 14);
	}
	return info;
}

long lastFrameEnd(FILE* file, long first, long end, const mad_header& header, unsigned long freerate)
{
	const off_t back = ftello(file);
	if (end <= first || back < 0)
		return end;
	long last = end;
	// Most files end with their last frame: a small window finds it.
	for (const long window : {16384L, 65536L, 262144L})
	{
		const long from = std::max(first, end - window);
		const auto size = static_cast<size_t>(end - from);
		std::vector<unsigned char> bytes(size + MAD_BUFFER_GUARD, 0);
		if (fseeko(file, from, SEEK_SET) != 0 || std::fread(bytes.data(), 1, size, file) != size)
			break;
		const long found = lastRunEnd(bytes.data(), static_cast<long>(size), header, freerate, from == first);
		if (found >= 0)
		{
			last = from + found;
			break;
		}
		if (from == first)
			break;
	}
	std::clearerr(file);
	fseeko(file, back, SEEK_SET);
	return last;
}

long trailingTagBytes(FILE* file, long size)
{
	long end = size;
	// Each tag at the end states its size, and they come in any order. A file
	// of tags upon tags is measured up to a bound; the frames' own search
	// (lastFrameEnd) and count take the rest for junk.
	for (int tags = 0; tags < maxTrailingTags; ++tags)
	{
		const long tag = tagBefore(file, end);
		if (tag == 0)
			break;
		end -= tag;
	}
	std::clearerr(file);
	std::rewind(file);
	return size - end;
}
