#pragma once
// libmad's samples as the device takes them: signed 16-bit big-endian stereo
// pairs, left first.
#include <mad.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

// libmad's fixed-point sample (28 fraction bits) as signed 16 bits: shifted
// down, saturated, no rounding.
inline int16_t toPcm16(mad_fixed_t s)
{
	if (s >= MAD_F_ONE)
		return 32767;
	if (s < -MAD_F_ONE)
		return -32768;
	return static_cast<int16_t>(s >> (MAD_F_FRACBITS - 15));
}

// Stores one 16-bit value big-endian: on the box one halfword store.
inline void storeBigEndian(unsigned char* out, int16_t sample)
{
	auto u = static_cast<uint16_t>(sample);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
	u = __builtin_bswap16(u);
#endif
	std::memcpy(out, &u, sizeof u);
}

// Converts `pairs` samples of `left` and `right` (the same array for a single
// channel) into `out`, 4 bytes a pair; returns the bytes written.
inline size_t convertPairs(unsigned char* out, const mad_fixed_t* left, const mad_fixed_t* right, size_t pairs)
{
	for (size_t i = 0; i < pairs; ++i, out += 4)
	{
		storeBigEndian(out, toPcm16(left[i]));
		storeBigEndian(out + 2, toPcm16(right[i]));
	}
	return pairs * 4;
}
