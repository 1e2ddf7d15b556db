#include "library/nameorder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{
// The first sixteen bytes of a name, big-endian, zeros behind its end: two
// keys order like the bytes they hold, a shorter name before a longer one
// that begins with it. Equal keys say nothing (the names may differ later).
struct NameKey
{
	uint64_t high;
	uint64_t low;
	size_t at;
};

uint64_t packed(const unsigned char* bytes, size_t size)
{
	uint64_t word = 0;
	for (size_t i = 0; i < 8; ++i)
		word = word << 8 | (i < size ? bytes[i] : 0u);
	return word;
}

NameKey keyOf(const char* name, size_t size, size_t at)
{
	const auto* bytes = reinterpret_cast<const unsigned char*>(name);
	return NameKey{packed(bytes, size), size > 8 ? packed(bytes + 8, size - 8) : 0, at};
}

// By the keys, and where they are equal by the whole names.
template <class WholeBefore>
void sortKeys(std::vector<NameKey>& keys, WholeBefore wholeBefore)
{
	std::sort(keys.begin(), keys.end(), [&](const NameKey& a, const NameKey& b) {
		if (a.high != b.high)
			return a.high < b.high;
		if (a.low != b.low)
			return a.low < b.low;
		return wholeBefore(a.at, b.at);
	});
}
} // namespace

void sortRecordsByName(std::vector<CMP3>& files, size_t begin, size_t end)
{
	if (end - begin < 2)
		return;
	std::vector<NameKey> keys;
	keys.reserve(end - begin);
	for (size_t i = begin; i < end; ++i)
		keys.push_back(keyOf(files[i].filename.data(), files[i].filename.size(), i));
	sortKeys(keys, [&](size_t a, size_t b) { return sortByFilename(files[a], files[b]); });
	// Each cycle of the permutation is walked once: a record moves straight
	// to its place.
	for (size_t i = 0; i < keys.size(); ++i)
	{
		if (keys[i].at == begin + i)
			continue;
		CMP3 held = std::move(files[begin + i]);
		size_t to = i;
		while (keys[to].at != begin + i)
		{
			const size_t from = keys[to].at - begin;
			files[begin + to] = std::move(files[begin + from]);
			keys[to].at = begin + to;
			to = from;
		}
		files[begin + to] = std::move(held);
		keys[to].at = begin + to;
	}
}

void sortNames(std::vector<const char*>& names)
{
	if (names.size() < 2)
		return;
	std::vector<NameKey> keys;
	keys.reserve(names.size());
	for (size_t i = 0; i < names.size(); ++i)
		keys.push_back(keyOf(names[i], std::strlen(names[i]), i));
	sortKeys(keys, [&](size_t a, size_t b) { return std::strcmp(names[a], names[b]) < 0; });
	std::vector<const char*> sorted;
	sorted.reserve(names.size());
	for (const NameKey& key : keys)
		sorted.push_back(names[key.at]);
	names.swap(sorted);
}
