#include "oggplay/streambudget.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

using ogg::le32;
using ogg::pageHead;
using ogg::put32;

namespace
{
// Reads from the stream in pieces of at least this size.
constexpr size_t chunk = 16 * 1024;
constexpr size_t largestPage = pageHead + 255 + 255 * 255;
} // namespace

const ov_callbacks OggStreamBudget::callbacks = {
    [](void* ptr, size_t size, size_t nmemb, void* source) -> size_t {
	    if (size == 0)
		    return 0;
	    return static_cast<OggStreamBudget*>(source)->read(static_cast<uint8_t*>(ptr), size * nmemb) / size;
    },
    nullptr,
    [](void* source) { return std::fclose(static_cast<OggStreamBudget*>(source)->file); },
    nullptr,
};

size_t OggStreamBudget::read(uint8_t* out, size_t n)
{
	size_t done = 0;
	while (done < n && refused.empty())
	{
		if (readyAt == ready.size())
		{
			ready.clear();
			readyAt = 0;
			if (!advance())
				break;
			continue;
		}
		const size_t k = std::min(n - done, ready.size() - readyAt);
		std::memcpy(out + done, &ready[readyAt], k);
		readyAt += k;
		done += k;
	}
	// Tremor tells a failed read from the end by errno.
	if (done == 0 && (!refused.empty() || std::ferror(file)))
		errno = EIO;
	return done;
}

bool OggStreamBudget::fill(size_t want)
{
	if (in.empty())
		in.resize(largestPage + chunk);
	if (inEnd - inAt >= want)
		return true;
	if (inAt > 0)
	{
		std::memmove(in.data(), in.data() + inAt, inEnd - inAt);
		inEnd -= inAt;
		inAt = 0;
	}
	while (inEnd - inAt < want && !inEnded)
	{
		const size_t got = std::fread(in.data() + inEnd, 1, in.size() - inEnd, file);
		inEnd += got;
		inEnded = got == 0;
	}
	return inEnd - inAt >= want;
}

void OggStreamBudget::pass(size_t n)
{
	ready.insert(ready.end(), in.begin() + static_cast<long>(inAt), in.begin() + static_cast<long>(inAt + n));
	inAt += n;
}

bool OggStreamBudget::advance()
{
	if (!fill(pageHead))
	{
		pass(inEnd - inAt);
		return !ready.empty();
	}
	const uint8_t* at = &in[inAt];
	const size_t have = inEnd - inAt;
	if (std::memcmp(at, "OggS", 4) != 0)
	{
		// Up to the next capture pattern, or all but the bytes that may begin one.
		static const uint8_t capture[] = {'O', 'g', 'g', 'S'};
		const uint8_t* next = std::search(at + 1, at + have, capture, capture + 4);
		pass(next == at + have ? have - 3 : static_cast<size_t>(next - at));
		return true;
	}
	const size_t segments = at[26];
	if (!fill(pageHead + segments))
	{
		pass(inEnd - inAt);
		return true;
	}
	size_t size = pageHead + segments;
	for (size_t i = 0; i < segments; ++i)
		size += in[inAt + pageHead + i];
	if (!fill(size))
	{
		pass(inEnd - inAt);
		return true;
	}
	// A page whose checksum fails is no page: its first byte passes, and the
	// search goes on after it, as Tremor's does.
	const uint8_t* page = &in[inAt];
	const uint8_t zeros[4] = {};
	const uint32_t sum = ogg::crc(page + 26, size - 26, ogg::crc(zeros, 4, ogg::crc(page, 22)));
	if (page[4] != 0 || sum != le32(page + 22))
	{
		pass(1);
		return true;
	}
	inAt += size;
	takePage(page, size);
	return true;
}

void OggStreamBudget::takePage(const uint8_t* page, size_t size)
{
	const uint32_t serial = le32(page + 14);
	const uint8_t flags = page[5];
	const size_t segments = page[26];
	const uint8_t* body = page + pageHead + segments;
	if (flags & 2)
	{
		if (shifting && serial == shiftSerial)
			shifting = false;
		if (size - pageHead - segments >= 7 && std::memcmp(body, "\x01vorbis", 7) == 0)
		{
			// Tremor takes the identification packet only alone in the page.
			for (size_t i = 0; i < segments; ++i)
				if ((i + 1 < segments) != (page[pageHead + i] == 255))
					return refuse("Vorbis identification header not alone in its page");
			headers = Headers{};
			headers.active = true;
			headers.serial = serial;
			headers.seq = le32(page + 18) + 1;
		}
	}
	else if (headers.active && serial == headers.serial)
		return absorb(page, size);
	const size_t at = ready.size();
	ready.insert(ready.end(), page, page + size);
	if (shifting && serial == shiftSerial)
	{
		put32(&ready[at + 18], le32(page + 18) + shift);
		put32(&ready[at + 22], 0);
		put32(&ready[at + 22], ogg::crc(&ready[at], size));
	}
}

// A page of the comment and setup packets: taken in, up to the budget; where
// the setup packet ends, the headers go on as pages of their own, and the
// rest of this page's segments, the first audio, as one more.
void OggStreamBudget::absorb(const uint8_t* page, size_t size)
{
	const size_t segments = page[26];
	const uint8_t* lacing = page + pageHead;
	const uint8_t* body = lacing + segments;
	size_t i = 0;
	for (; i < segments && headers.packet < 3; ++i)
	{
		const uint8_t length = lacing[i];
		if (headers.packet == 1)
			headers.comments.feed(body, length);
		else if (headers.setup.size() + length > ogg::setupLimit)
			return refuse("Vorbis setup header over 256 KiB");
		else
			headers.setup.insert(headers.setup.end(), body, body + length);
		body += length;
		headers.packet += length < 255;
	}
	if (headers.packet < 3)
	{
		if (page[5] & 4)
			refuse("Vorbis headers cut short");
		return;
	}
	headers.active = false;
	const std::vector<uint8_t> comments = headers.comments.result();
	if (comments.empty())
		return refuse("Vorbis comment header cut short");
	if (ogg::codebookCost(headers.setup) > ogg::codebookBudget)
		return refuse("Vorbis codebooks over 131,072 entries");
	const uint32_t serial = le32(page + 14);
	const bool rest = i < segments;
	const bool eos = page[5] & 4;
	std::vector<uint8_t> data;
	std::vector<uint8_t> packets;
	ogg::addPacket(data, packets, comments);
	ogg::addPacket(data, packets, headers.setup);
	uint32_t seq = headers.seq + ogg::paginate(ready, data, packets, serial, headers.seq, eos && !rest);
	if (rest)
	{
		const size_t at = ready.size();
		ready.insert(ready.end(), page, page + pageHead);
		ready[at + 5] = static_cast<uint8_t>(page[5] & 4); // neither continued nor first
		put32(&ready[at + 18], seq++);
		ready[at + 26] = static_cast<uint8_t>(segments - i);
		ready.insert(ready.end(), lacing + i, lacing + segments);
		ready.insert(ready.end(), body, page + size);
		put32(&ready[at + 22], 0);
		put32(&ready[at + 22], ogg::crc(&ready[at], ready.size() - at));
	}
	shifting = true;
	shiftSerial = serial;
	shift = seq - (le32(page + 18) + 1);
}

void OggStreamBudget::refuse(const char* why)
{
	refused = why;
	headers = Headers{};
}
