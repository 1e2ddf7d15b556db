#include "mp3play/mpegframes.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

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

// Header bits two frames of one stream share: sync, version, layer, sample
// rate and channel mode.
constexpr uint32_t sameStreamMask = 0xFFFE0CC0;
constexpr uint32_t bitrateBits = 0x0000F000;
constexpr long apeFooterSize = 32;
constexpr long id3v1Size = 128;
} // namespace

bool nextHeaderAgrees(const mad_stream& stream)
{
	const unsigned char* next = stream.next_frame;
	if (!stream.this_frame || !next || stream.bufend - next < 4)
		return false;
	const uint32_t here = bigEndian32(stream.this_frame);
	const uint32_t there = bigEndian32(next);
	const uint32_t rate = there & bitrateBits;
	const bool freeHere = (here & bitrateBits) == 0;
	return (here & sameStreamMask) == (there & sameStreamMask) && rate != bitrateBits && freeHere == (rate == 0);
}

bool streamConfirmed(const mad_stream& stream)
{
	if (!nextHeaderAgrees(stream))
		return false;
	// The next header is decoded on a copy: only the copy's positions move.
	mad_stream probe = stream;
	mad_header header;
	mad_header_init(&header);
	return mad_header_decode(&header, &probe) == 0 && nextHeaderAgrees(probe);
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

long trailingTagBytes(FILE* file, long size)
{
	// An APEv2 footer may sit before an ID3v1 tag.
	unsigned char end[id3v1Size + apeFooterSize];
	long tags = 0;
	if (size >= static_cast<long>(sizeof end) && std::fseek(file, size - static_cast<long>(sizeof end), SEEK_SET) == 0 &&
	    std::fread(end, 1, sizeof end, file) == sizeof end)
	{
		const unsigned char* footer = end + id3v1Size;
		if (std::memcmp(end + apeFooterSize, "TAG", 3) == 0)
		{
			tags = id3v1Size;
			footer = end;
		}
		if (std::memcmp(footer, "APETAGEX", 8) == 0)
		{
			// The size counts the items and the footer; a header may come first.
			const long ape = static_cast<long>(littleEndian32(footer + 12));
			const bool header = littleEndian32(footer + 20) & 0x80000000u;
			if (ape >= apeFooterSize && ape < size - tags)
				tags += ape + (header ? apeFooterSize : 0);
		}
	}
	std::clearerr(file);
	std::rewind(file);
	return tags;
}
