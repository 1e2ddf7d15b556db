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

uint64_t bigEndian(const unsigned char* bytes)
{
	uint64_t word;
	std::memcpy(&word, bytes, sizeof word);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
	word = __builtin_bswap64(word);
#endif
	return word;
}

NameKey keyOf(const char* name, size_t size, size_t at)
{
	unsigned char head[16] = {};
	std::memcpy(head, name, size < sizeof head ? size : sizeof head);
	return NameKey{bigEndian(head), bigEndian(head + 8), at};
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
	std::vector<size_t> order;
	order.reserve(keys.size());
	for (const NameKey& key : keys)
		order.push_back(key.at);
	keys = std::vector<NameKey>();
	placeRecords(files, begin, order);
}

void placeRecords(std::vector<CMP3>& files, size_t begin, std::vector<size_t>& order)
{
	// Each cycle of the permutation is walked once: a record moves straight
	// to its place.
	for (size_t i = 0; i < order.size(); ++i)
	{
		if (order[i] == begin + i)
			continue;
		CMP3 held = std::move(files[begin + i]);
		size_t to = i;
		while (order[to] != begin + i)
		{
			const size_t from = order[to] - begin;
			files[begin + to] = std::move(files[begin + from]);
			order[to] = begin + to;
			to = from;
		}
		files[begin + to] = std::move(held);
		order[to] = begin + to;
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
