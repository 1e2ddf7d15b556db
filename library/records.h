#pragma once
// The records of the play list and the orders they are sorted in.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "estring.h"
#include "library/namestore.h"

// One playable entry: a file name of the listed directory, "*SUB*/dir/name" for a
// file of a sub-directory, or one line of an M3U playlist. The name is kept in
// the window's name store (`fileNames`), emptied with the records.
struct CMP3
{
	RecordName filename;
	int32_t index = 0; // sort key of the random order
};

// One sub-directory of the listed directory, without any slash.
struct DIR1
{
	eString filename;
};

// Byte order: unsigned bytes, no case folding or locale; the shorter name first
// when one is a prefix. Inline, so that sorting a large list calls no function
// per comparison.
inline bool bytesBefore(std::string_view a, std::string_view b)
{
	const size_t common = a.size() < b.size() ? a.size() : b.size();
	const int order = std::memcmp(a.data(), b.data(), common);
	return order != 0 ? order < 0 : a.size() < b.size();
}

inline bool sortByFilename(const CMP3& a, const CMP3& b)
{
	return bytesBefore(a.filename, b.filename);
}

inline bool sortByIndex(const CMP3& a, const CMP3& b)
{
	return a.index < b.index;
}

inline bool sortFilename(const DIR1& a, const DIR1& b)
{
	return bytesBefore(a.filename, b.filename);
}
