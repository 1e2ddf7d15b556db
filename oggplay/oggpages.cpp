/*
 * Computes Ogg page checksums, builds pages from packets, prices the codebooks of a setup packet
 * and shortens comment packets. For a rewrite, addPacket turns each packet into body bytes and
 * lacing values, and paginate lays both out as pages sealed by crc. CommentCutter is a state
 * machine: feed consumes the current field and fieldEnded picks the next one, so the pieces may
 * split the packet anywhere. codebookCost walks the setup packet bit by bit and stores none of it.
 */
#include "oggplay/oggpages.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
// The checksum's tables, four bytes at a time: v[0] is the byte-wise table,
// v[k][i] the checksum of byte i followed by k zero bytes. A live Ogg stream
// has every page's checksum checked, so this is on the path of each byte.
struct CrcTables
{
	uint32_t v[4][256];
	constexpr CrcTables() : v()
	{
		for (uint32_t i = 0; i < 256; ++i)
		{
			uint32_t r = i << 24;
			for (int bit = 0; bit < 8; ++bit)
				r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : r << 1;
			v[0][i] = r;
		}
		// Appending a zero byte to the message is one more byte-wise step, so each table follows
		// from the one before it.
		for (int k = 1; k < 4; ++k)
			for (uint32_t i = 0; i < 256; ++i)
				v[k][i] = (v[k - 1][i] << 8) ^ v[0][v[k - 1][i] >> 24];
	}
};
constexpr CrcTables crcTables;

// Bits of a packet, least significant first, as Vorbis packs them.
class PacketBits
{
public:
	PacketBits(const uint8_t* bytes, size_t size) : bytes(bytes), bits(uint64_t{size} * 8) {}

	bool read(int count, uint32_t& value)
	{
		// The range is checked and the position moved first, so a read that fails changes neither
		// the position nor the value.
		if (!skip(static_cast<uint64_t>(count)))
			return false;
		value = 0;
		for (int i = 0; i < count; ++i)
		{
			const uint64_t at = pos - static_cast<uint64_t>(count) + static_cast<uint64_t>(i);
			value |= static_cast<uint32_t>(bytes[at / 8] >> (at % 8) & 1) << i;
		}
		return true;
	}
	bool skip(uint64_t count)
	{
		// pos never exceeds bits, so this subtraction cannot wrap, while pos + count could.
		if (count > bits - pos)
			return false;
		pos += count;
		return true;
	}

private:
	const uint8_t* bytes;
	uint64_t bits;
	uint64_t pos = 0;
};

int bitsFor(uint32_t v)
{
	int n = 0;
	for (; v; v >>= 1)
		++n;
	return n;
}

// The largest v whose dim-th power is at most entries.
uint64_t lookup1Values(uint32_t entries, uint32_t dim)
{
	// Stopping at the first product over entries keeps power small enough that the next
	// multiplication cannot overflow 64 bits.
	const auto fits = [&](uint64_t v) {
		uint64_t power = 1;
		for (uint32_t i = 0; i < dim; ++i)
			if ((power *= v) > entries)
				return false;
		return true;
	};
	uint64_t low = 0;
	uint64_t high = entries;
	while (low < high)
	{
		const uint64_t mid = (low + high + 1) / 2;
		if (fits(mid))
			low = mid;
		else
			high = mid - 1;
	}
	return low;
}

} // namespace

namespace ogg
{
uint32_t crc(const uint8_t* p, size_t n, uint32_t crc)
{
	const auto& t = crcTables.v;
	for (; n >= 4; n -= 4, p += 4)
	{
		// The first byte goes to the top of the word. It has three more bytes after it, hence
		// table 3; the last byte has none, hence table 0.
		crc ^= static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
		       static_cast<uint32_t>(p[2]) << 8 | p[3];
		crc = t[3][crc >> 24] ^ t[2][(crc >> 16) & 0xff] ^ t[1][(crc >> 8) & 0xff] ^ t[0][crc & 0xff];
	}
	for (; n > 0; --n, ++p)
		crc = (crc << 8) ^ t[0][((crc >> 24) ^ *p) & 0xff];
	return crc;
}

uint32_t le32(const uint8_t* p)
{
	return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
	       static_cast<uint32_t>(p[3]) << 24;
}

void put32(uint8_t* p, uint32_t x)
{
	for (int i = 0; i < 4; ++i)
		p[i] = static_cast<uint8_t>(x >> (8 * i));
}


uint32_t paginate(std::vector<uint8_t>& out, const std::vector<uint8_t>& data, const std::vector<uint8_t>& lacing,
                  uint32_t serial, uint32_t seq, bool eos)
{
	uint32_t pages = 0;
	size_t body = 0;
	bool continued = false;
	// A page holds at most 255 lacing values: 300 of them make pages of 255 and 45. Without lacing
	// nothing is written and 0 is returned.
	for (size_t first = 0; first < lacing.size(); first += 255, ++pages)
	{
		const size_t count = std::min<size_t>(255, lacing.size() - first);
		const size_t at = out.size();
		out.resize(at + pageHead + count);
		uint8_t* h = &out[at];
		std::memcpy(h, "OggS", 4);
		h[4] = 0;
		const bool last = first + count == lacing.size();
		h[5] = static_cast<uint8_t>((continued ? 1 : 0) | (last && eos ? 4 : 0));
		// Header packets' granule position is 0; a page where none ends has none.
		bool ends = false;
		size_t size = 0;
		for (size_t i = 0; i < count; ++i)
		{
			h[pageHead + i] = lacing[first + i];
			ends = ends || lacing[first + i] < 255;
			size += lacing[first + i];
		}
		std::memset(h + 6, ends ? 0 : 0xff, 8);
		put32(h + 14, serial);
		put32(h + 18, seq + pages);
		// The checksum is taken over the page with its own field zero, so it is filled in last,
		// after the body is in place.
		put32(h + 22, 0);
		h[26] = static_cast<uint8_t>(count);
		out.insert(out.end(), data.begin() + static_cast<long>(body), data.begin() + static_cast<long>(body + size));
		body += size;
		// Indexes out afresh, since the insert may have moved the buffer and left h dangling.
		put32(&out[at + 22], crc(&out[at], out.size() - at));
		continued = lacing[first + count - 1] == 255;
	}
	return pages;
}

// A value below 255 ends the packet, so a multiple of 255 needs a closing 0: 600 bytes give 255,
// 255, 90 and 510 give 255, 255, 0.
void addPacket(std::vector<uint8_t>& data, std::vector<uint8_t>& lacing, const std::vector<uint8_t>& packet)
{
	data.insert(data.end(), packet.begin(), packet.end());
	lacing.insert(lacing.end(), packet.size() / 255, 255);
	lacing.push_back(static_cast<uint8_t>(packet.size() % 255));
}

uint64_t codebookCost(const std::vector<uint8_t>& setup)
{
	if (setup.size() < 7)
		return 0;
	PacketBits bits(setup.data() + 7, setup.size() - 7);
	uint32_t books = 0;
	uint64_t cost = 0;
	if (!bits.read(8, books))
		return 0;
	// The packet stores the number of books less one, hence <=.
	for (uint32_t book = 0; book <= books && cost <= codebookBudget; ++book)
	{
		uint32_t sync = 0, dim = 0, entries = 0, flag = 0, value = 0;
		if (!bits.read(24, sync) || sync != 0x564342 || !bits.read(16, dim) || !bits.read(24, entries) ||
		    !bits.read(1, flag))
			break;
		// Counted before the lengths are read, so a book whose data breaks off still adds its
		// declared entries.
		cost += entries;
		bool whole = true;
		if (!flag) // lengths one by one, or only of the entries flagged as used
		{
			uint32_t sparse = 0;
			whole = bits.read(1, sparse);
			for (uint32_t i = 0; whole && i < entries; ++i)
			{
				uint32_t used = 1;
				if (sparse)
					whole = bits.read(1, used);
				if (whole && used)
					whole = bits.skip(5);
			}
		}
		else // runs of entries of each length
		{
			whole = bits.skip(5);
			// Each run length is as wide as the entries left require: with 5 left it takes 3 bits.
			// A run of 0 advances nothing but uses up bits, so the loop still ends with the
			// packet.
			for (uint32_t i = 0; whole && i < entries; i += value)
				whole = bits.read(bitsFor(entries - i), value) && value <= entries - i;
		}
		uint32_t lookup = 0;
		if (!whole || !bits.read(4, lookup))
			break;
		if (lookup == 1 || lookup == 2)
		{
			uint32_t valueBits = 0;
			if (!bits.skip(64) || !bits.read(4, valueBits) || !bits.skip(1))
				break;
			// With 81 entries of dimension 4, type 1 has 3 values (3^4 = 81) and type 2 has 324.
			const uint64_t values = lookup == 1 ? lookup1Values(entries, dim) : uint64_t{entries} * dim;
			cost += values;
			if (values > (uint64_t{1} << 32) || !bits.skip(values * (valueBits + 1)))
				break;
		}
	}
	return cost;
}

uint64_t CommentCutter::unkept() const
{
	if (field == Field::rest)
		return std::numeric_limits<uint64_t>::max();
	return (field == Field::vendor || field == Field::text) && keep == 0 ? left : 0;
}

void CommentCutter::feed(const uint8_t* bytes, uint64_t n)
{
	while (n > 0 && field != Field::rest)
	{
		const uint64_t k = std::min(n, left);
		switch (field)
		{
		case Field::vendorLength:
		case Field::count:
		case Field::length:
			// left counts down from 4, so a number split between two calls continues at the right
			// byte.
			std::memcpy(number + 4 - left, bytes, k);
			break;
		default:
		{
			// For bytes passed over as null, keep is already 0 and nothing is copied.
			const uint64_t kept = std::min(k, keep);
			if (kept > 0)
				out.insert(out.end(), bytes, bytes + kept);
			keep -= kept;
		}
		}
		left -= k;
		n -= k;
		if (bytes)
			bytes += k;
		if (left == 0)
			fieldEnded();
	}
}

void CommentCutter::fieldEnded()
{
	// A text of `length` bytes: at most textLimit of them are kept.
	const auto text = [&](Field next, uint32_t length) {
		keep = std::min(length, textLimit);
		const size_t at = out.size();
		out.resize(at + 4);
		put32(&out[at], static_cast<uint32_t>(keep));
		field = next;
		left = length;
		// An empty text gets no bytes that would end it; left open, it would make result() treat
		// the packet as cut short.
		if (left == 0)
			fieldEnded();
	};
	const uint32_t value = le32(number);
	switch (field)
	{
	case Field::head:
		field = Field::vendorLength;
		left = 4;
		return;
	case Field::vendorLength:
		return text(Field::vendor, value);
	case Field::vendor:
		field = Field::count;
		left = 4;
		return;
	case Field::count:
		declared = value;
		// Room for the count, which result() fills in once the number of comments kept is known.
		countAt = out.size();
		out.resize(countAt + 4);
		break;
	case Field::length:
		// Room for this text, cut, and the final framing byte.
		if (out.size() + 4 + std::min(value, textLimit) + 1 > commentLimit)
		{
			field = Field::rest;
			return;
		}
		return text(Field::text, value);
	case Field::text:
		++kept;
		break;
	case Field::rest:
		return;
	}
	field = kept < declared ? Field::length : Field::rest;
	left = 4;
}

std::vector<uint8_t> CommentCutter::result() const
{
	// Ending in a length field is accepted: the comments before it are whole, and the count
	// written is of those kept, not of those declared.
	if (field == Field::head || field == Field::vendorLength || field == Field::vendor || field == Field::count ||
	    field == Field::text)
		return {};
	std::vector<uint8_t> packet = out;
	put32(&packet[countAt], kept);
	packet.push_back(1);
	return packet;
}
} // namespace ogg
