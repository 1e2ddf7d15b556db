#include "library/nameorder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace
{
constexpr size_t keyBytes = 16;

// Sixteen bytes of a name from `offset` on, big-endian, zeros behind its end:
// among names that agree before `offset`, two keys order like the bytes they
// hold. Equal keys say nothing (the names may differ later).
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

NameKey keyOf(std::string_view name, size_t offset, size_t at)
{
	unsigned char head[keyBytes] = {};
	if (name.size() > offset)
		std::memcpy(head, name.data() + offset, std::min(name.size() - offset, keyBytes));
	return NameKey{bigEndian(head), bigEndian(head + 8), at};
}

bool sameKey(const NameKey& a, const NameKey& b)
{
	return a.high == b.high && a.low == b.low;
}

// How many bytes all the names begin with.
template <class NameOf>
size_t commonPrefix(size_t count, NameOf nameOf)
{
	const std::string_view first = nameOf(0);
	size_t common = first.size();
	for (size_t i = 1; i < count && common > 0; ++i)
	{
		const std::string_view name = nameOf(i);
		if (name.size() < common)
			common = name.size();
		if (std::memcmp(first.data(), name.data(), common) == 0)
			continue;
		size_t same = 0;
		while (first[same] == name[same])
			++same;
		common = same;
	}
	return common;
}

// Sorts names 0 .. count-1 (nameOf gives each) in byte order, into `keys`.
// Playlists hold long runs of names that share their folders: the bytes all
// names begin with are skipped, and names whose keys are equal are sorted
// again by their next sixteen bytes, so that no comparison goes over the
// shared bytes once more.
template <class NameOf>
void sortByKeys(std::vector<NameKey>& keys, size_t count, NameOf nameOf)
{
	// Names that all fit in a key are told apart by it whole: no skip needed.
	bool longer = false;
	for (size_t i = 0; i < count && !longer; ++i)
		longer = nameOf(i).size() > keyBytes;
	const size_t skip = longer ? commonPrefix(count, nameOf) : 0;
	keys.clear();
	keys.reserve(count);
	for (size_t i = 0; i < count; ++i)
		keys.push_back(keyOf(nameOf(i), skip, i));
	struct Run
	{
		size_t begin, end, offset;
	};
	std::vector<Run> runs; // the ties still to sort, beside the first run
	for (Run run{0, count, skip};;)
	{
		const auto first = keys.begin() + static_cast<std::ptrdiff_t>(run.begin);
		const auto last = keys.begin() + static_cast<std::ptrdiff_t>(run.end);
		std::sort(first, last, [](const NameKey& a, const NameKey& b) {
			return a.high != b.high ? a.high < b.high : a.low < b.low;
		});
		const size_t next = run.offset + keyBytes;
		for (auto tie = first; tie != last;)
		{
			auto tieEnd = tie + 1;
			while (tieEnd != last && sameKey(*tie, *tieEnd))
				++tieEnd;
			if (tieEnd - tie > 1)
			{
				// The names of a tie agree up to `next` (zeros stand for the
				// bytes behind a name's end, and no key byte is missing): one
				// that ends before is a prefix of all the others, so these
				// go first, the shorter first.
				const auto longer = std::partition(tie, tieEnd, [&](const NameKey& k) { return nameOf(k.at).size() <= next; });
				std::sort(tie, longer, [&](const NameKey& a, const NameKey& b) {
					return nameOf(a.at).size() < nameOf(b.at).size();
				});
				if (tieEnd - longer > 1)
				{
					for (auto k = longer; k != tieEnd; ++k)
						*k = keyOf(nameOf(k->at), next, k->at);
					runs.push_back({static_cast<size_t>(longer - keys.begin()), static_cast<size_t>(tieEnd - keys.begin()),
					                next});
				}
			}
			tie = tieEnd;
		}
		if (runs.empty())
			break;
		run = runs.back();
		runs.pop_back();
	}
}
} // namespace

void sortRecordsByName(std::vector<CMP3>& files, size_t begin, size_t end)
{
	if (end - begin < 2)
		return;
	std::vector<NameKey> keys;
	sortByKeys(keys, end - begin, [&](size_t i) { return std::string_view(files[begin + i].filename); });
	std::vector<size_t> order;
	order.reserve(keys.size());
	for (const NameKey& key : keys)
		order.push_back(begin + key.at);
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

void sortNames(std::vector<std::string_view>& names)
{
	if (names.size() < 2)
		return;
	std::vector<NameKey> keys;
	sortByKeys(keys, names.size(), [&](size_t i) { return names[i]; });
	std::vector<std::string_view> sorted;
	sorted.reserve(names.size());
	for (const NameKey& key : keys)
		sorted.push_back(names[key.at]);
	names.swap(sorted);
}

void sortNames(std::vector<const char*>& names)
{
	std::vector<std::string_view> views(names.begin(), names.end());
	sortNames(views);
	for (size_t i = 0; i < views.size(); ++i)
		names[i] = views[i].data();
}
