// Names kept in blocks, one after the other.
#include "library/namestore.h"

namespace
{
// Small enough that the last block's unused rest is a small part of a large
// list; a name longer than a quarter of it gets a block of its own.
constexpr size_t blockSize = 16384;
} // namespace

RecordName NameStore::addElsewhere(std::string_view start, std::string_view rest)
{
	start = start.substr(0, sizeLimit);
	rest = rest.substr(0, sizeLimit - start.size());
	const size_t need = sizeof(uint16_t) + start.size() + rest.size();
	if (need > blockSize / 4)
	{
		// The block being filled keeps its rest for the next names.
		blocks.emplace_back(new char[need]);
		return put(blocks.back().get(), start, rest);
	}
	blocks.emplace_back(new char[blockSize]);
	free = blocks.back().get() + need;
	left = blockSize - need;
	return put(blocks.back().get(), start, rest);
}

void NameStore::clear()
{
	blocks.clear();
	free = nullptr;
	left = 0;
}
