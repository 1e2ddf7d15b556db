#pragma once
// The records of the play list and the orders they are sorted in.
#include <cstdint>

#include "estring.h"

// One playable entry: a file name of the listed directory, "*SUB*/dir/name" for a
// file of a sub-directory, or one line of an M3U playlist.
struct CMP3
{
	eString filename;
	int32_t index = 0; // sort key of the random order
};

// One sub-directory of the listed directory, without any slash.
struct DIR1
{
	eString filename;
};

// Byte order: unsigned bytes, the shorter name first when one is a prefix.
bool sortByFilename(const CMP3& a, const CMP3& b);
bool sortByIndex(const CMP3& a, const CMP3& b);
bool sortFilename(const DIR1& a, const DIR1& b);
