#pragma once
// The names of the play list's records, kept one after the other in large
// blocks: a record holds only where its name is, so a list of thousands of
// entries costs their bytes and a pointer each, and no allocation per name.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

// Where one name is in a NameStore: its size (two bytes) and then its bytes.
// Copies share the text, which lives as long as the store is not cleared.
class RecordName
{
public:
	RecordName() = default;
	std::string_view view() const
	{
		if (!at)
			return {};
		uint16_t size;
		std::memcpy(&size, at, sizeof size);
		return {at + sizeof size, size};
	}
	operator std::string_view() const { return view(); }

private:
	friend class NameStore;
	explicit RecordName(const char* at) : at(at) {}
	const char* at = nullptr;
};

class NameStore
{
public:
	// The longest name kept; a longer one is cut to it (names are at most a
	// playlist line, or a folder's name and a file's name, far below it).
	static constexpr size_t sizeLimit = 0xffff;

	RecordName add(std::string_view name) { return add(std::string_view(), name); }
	// Keeps the name `start` and then `rest`, without putting them together
	// first. Inline, as a listing adds thousands.
	RecordName add(std::string_view start, std::string_view rest)
	{
		const size_t size = start.size() + rest.size();
		if (size > sizeLimit || sizeof(uint16_t) + size > left)
			return addElsewhere(start, rest);
		char* at = free;
		free += sizeof(uint16_t) + size;
		left -= sizeof(uint16_t) + size;
		return put(at, start, rest);
	}
	// Every name made goes: the records that point here must go first.
	void clear();

private:
	// In a new block, or one of its own; cut to the limit.
	RecordName addElsewhere(std::string_view start, std::string_view rest);
	static RecordName put(char* at, std::string_view start, std::string_view rest)
	{
		const auto size = static_cast<uint16_t>(start.size() + rest.size());
		std::memcpy(at, &size, sizeof size);
		if (!start.empty()) // an empty view may hold no address, which memcpy must not be given
			std::memcpy(at + sizeof size, start.data(), start.size());
		if (!rest.empty())
			std::memcpy(at + sizeof size + start.size(), rest.data(), rest.size());
		return RecordName(at);
	}

	std::vector<std::unique_ptr<char[]>> blocks;
	char* free = nullptr;
	size_t left = 0;
};
