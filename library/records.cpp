// The three orders of the play list's records.
#include "library/records.h"

#include <cstring>

namespace
{
// Unsigned bytes, no case folding or locale; a prefix comes first.
bool bytesBefore(const eString& a, const eString& b)
{
	const size_t common = a.size() < b.size() ? a.size() : b.size();
	const int order = std::memcmp(a.data(), b.data(), common);
	return order != 0 ? order < 0 : a.size() < b.size();
}
} // namespace

bool sortByFilename(const CMP3& a, const CMP3& b)
{
	return bytesBefore(a.filename, b.filename);
}

bool sortByIndex(const CMP3& a, const CMP3& b)
{
	return a.index < b.index;
}

bool sortFilename(const DIR1& a, const DIR1& b)
{
	return bytesBefore(a.filename, b.filename);
}
