#include "oggplay/headerbudget.h"

#include "oggplay/oggpages.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <limits>

using ogg::codebookBudget;
using ogg::commentLimit;
using ogg::le32;
using ogg::pageHead;
using ogg::put32;
using ogg::setupLimit;

namespace
{
// How far Tremor looks for the next header page (its CHUNKSIZE).
constexpr int64_t headerSearch = 65535;
// Links left as they are, remembered so that reading them again is cheap.
constexpr size_t plainRemembered = 1024;

// pread for a stream: `n` bytes at `at` of `in`, whose position is left as
// it was (the budget reads on from there).
ssize_t preadFile(FILE* in, void* buffer, size_t n, int64_t at)
{
	const off_t back = ftello(in);
	if (back < 0 || fseeko(in, static_cast<off_t>(at), SEEK_SET) != 0)
		return -1;
	const size_t got = std::fread(buffer, 1, n, in);
	const bool failed = got == 0 && std::ferror(in);
	std::clearerr(in);
	if (fseeko(in, back, SEEK_SET) != 0 || failed)
		return -1;
	return static_cast<ssize_t>(got);
}

bool preadAll(FILE* in, void* buffer, size_t n, int64_t at)
{
	auto* out = static_cast<uint8_t*>(buffer);
	while (n > 0)
	{
		const ssize_t got = preadFile(in, out, n, at);
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0)
			return false;
		out += got;
		at += got;
		n -= static_cast<size_t>(got);
	}
	return true;
}

struct Page
{
	int64_t at = -1;
	uint8_t flags = 0;
	uint32_t serial = 0;
	uint32_t seq = 0;
	uint8_t segments = 0;
	uint8_t lacing[255] = {};
	uint32_t start[256] = {}; // where each segment begins in the body
	bool bos() const { return flags & 2; }
	bool eos() const { return flags & 4; }
	int64_t bodyAt() const { return at + static_cast<int64_t>(pageHead) + segments; }
	int64_t end() const { return bodyAt() + start[segments]; }
};

// The page header at `at` (its checksum not checked); false when none is there.
bool pageAt(FILE* in, int64_t at, Page& page)
{
	uint8_t h[pageHead];
	if (!preadAll(in, h, pageHead, at) || std::memcmp(h, "OggS", 4) != 0 || h[4] != 0)
		return false;
	page.segments = h[26];
	if (!preadAll(in, page.lacing, page.segments, at + static_cast<int64_t>(pageHead)))
		return false;
	page.at = at;
	page.flags = h[5];
	page.serial = le32(h + 14);
	page.seq = le32(h + 18);
	for (int i = 0; i < page.segments; ++i)
		page.start[i + 1] = page.start[i] + page.lacing[i];
	return true;
}

bool checksumHolds(FILE* in, const Page& page)
{
	std::vector<uint8_t> bytes(static_cast<size_t>(page.end() - page.at));
	if (!preadAll(in, bytes.data(), bytes.size(), page.at))
		return false;
	const uint32_t stored = le32(&bytes[22]);
	put32(&bytes[22], 0);
	return ogg::crc(bytes.data(), bytes.size()) == stored;
}

// The next page from `from` as Tremor finds it while reading headers: right
// there, or the first sound one within its search.
bool nextPage(FILE* in, int64_t from, Page& page)
{
	if (pageAt(in, from, page))
		return true;
	std::vector<uint8_t> window(static_cast<size_t>(headerSearch));
	size_t have = 0;
	while (have < window.size())
	{
		const ssize_t got = preadFile(in, window.data() + have, window.size() - have, from + static_cast<int64_t>(have));
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0)
			break;
		have += static_cast<size_t>(got);
	}
	for (size_t i = 1; i + 4 <= have; ++i)
	{
		if (std::memcmp(&window[i], "OggS", 4) == 0 && pageAt(in, from + static_cast<int64_t>(i), page) &&
		    checksumHolds(in, page))
			return true;
	}
	return false;
}

// The packets of one Vorbis stream from its first page on, as Tremor takes
// them while it reads the headers: pages of other streams are passed over,
// a new link ends them. Every byte is read or skipped in place.
class Packets
{
public:
	Packets(FILE* in, const Page& first) : in(in), page(first) {}

	// Reads (into `out`) or skips (`out` null) up to `n` bytes of the current
	// packet; fewer at its end or where the pages end.
	uint64_t take(uint8_t* out, uint64_t n)
	{
		uint64_t done = 0;
		while (done < n)
		{
			if (segment == page.segments)
			{
				if (!nextStreamPage())
					break;
				continue;
			}
			const uint32_t length = page.lacing[segment];
			if (inSegment == length)
			{
				if (length < 255)
					break;
				++segment;
				inSegment = 0;
				continue;
			}
			const uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(n - done, length - inSegment));
			if (out && !preadAll(in, out + done, k, page.bodyAt() + page.start[segment] + inSegment))
			{
				ended = true;
				break;
			}
			inSegment += k;
			done += k;
		}
		return done;
	}

	// After take() reached the end of a packet: the next one. False when the
	// current one did not end.
	bool nextPacket()
	{
		take(nullptr, std::numeric_limits<uint64_t>::max());
		if (ended)
			return false;
		++segment;
		inSegment = 0;
		return true;
	}

	// Whether the current packet's bytes all arrived and it ended.
	bool packetEnded() const { return !ended && segment < page.segments && page.lacing[segment] < 255; }
	const Page& current() const { return page; }
	int currentSegment() const { return segment; }
	// The first page after the first one, and whether the stream's pages so far
	// came in sequence.
	int64_t secondPage = -1;
	uint32_t secondSeq = 0;
	bool inSequence = true;

private:
	bool nextStreamPage()
	{
		Page next;
		int64_t from = page.end();
		for (;;)
		{
			if (ended || !nextPage(in, from, next) || next.end() <= from)
			{
				ended = true;
				return false;
			}
			from = next.end();
			if (next.serial != page.serial)
			{
				// Other streams' first pages come before any other page.
				if (next.bos() && secondPage >= 0)
				{
					ended = true;
					return false;
				}
				continue;
			}
			if (next.bos())
			{
				ended = true;
				return false;
			}
			if (secondPage < 0)
			{
				secondPage = next.at;
				secondSeq = next.seq;
			}
			else if (next.seq != page.seq + 1)
				inSequence = false;
			page = next;
			segment = 0;
			inSegment = 0;
			return true;
		}
	}

	FILE* in;
	Page page;
	int segment = 0;
	uint32_t inSegment = 0;
	bool ended = false;
};

// The comment packet from its start, cut as the budget says; the texts'
// bytes that are not kept are passed over unread.
std::vector<uint8_t> cutComments(Packets& packets)
{
	ogg::CommentCutter cutter;
	uint8_t chunk[4096];
	for (;;)
	{
		const uint64_t unkept = cutter.unkept();
		const uint64_t want = unkept > 0 ? unkept : sizeof chunk;
		const uint64_t got = packets.take(unkept > 0 ? nullptr : chunk, want);
		cutter.feed(unkept > 0 ? nullptr : chunk, got);
		if (got < want)
			return cutter.result();
	}
}
} // namespace

const ov_callbacks OggHeaderBudget::callbacks = {
    [](void* ptr, size_t size, size_t nmemb, void* source) -> size_t {
	    if (size == 0)
		    return 0;
	    return static_cast<OggHeaderBudget*>(source)->read(static_cast<uint8_t*>(ptr), size * nmemb) / size;
    },
    [](void* source, ogg_int64_t offset, int whence) { return static_cast<OggHeaderBudget*>(source)->seek(offset, whence); },
    [](void* source) { return std::fclose(static_cast<OggHeaderBudget*>(source)->file); },
    [](void* source) { return static_cast<long>(static_cast<OggHeaderBudget*>(source)->pos); },
};

OggHeaderBudget::OggHeaderBudget(FILE* file) : file(file)
{
	filePos = ftello(file);
}

int64_t OggHeaderBudget::fileSize()
{
	const off_t back = ftello(file);
	if (back < 0 || fseeko(file, 0, SEEK_END) != 0)
		return -1;
	const off_t size = ftello(file);
	if (fseeko(file, back, SEEK_SET) != 0)
		return -1;
	return size;
}

int OggHeaderBudget::seek(int64_t offset, int whence)
{
	int64_t base = 0;
	if (whence == SEEK_CUR)
		base = pos;
	else if (whence == SEEK_END)
	{
		const int64_t size = fileSize();
		if (size < 0)
			return -1;
		base = size - removed;
	}
	else if (whence != SEEK_SET)
		return -1;
	if (base + offset < 0)
		return -1;
	moved = moved || base + offset != pos;
	pos = base + offset;
	return 0;
}

size_t OggHeaderBudget::read(uint8_t* out, size_t n)
{
	size_t done = 0;
	// Each turn hands bytes over, or finds a region to hand over on the next
	// one. Turns in a row that hand nothing over (a region with nothing in
	// it, as pages that could not be read after a stop leave) end the read.
	size_t before = n;
	int idle = 0;
	while (done < n)
	{
		idle = done == before ? idle + 1 : 0;
		if (idle > 2)
		{
			if (done == 0)
				errno = EIO;
			break;
		}
		before = done;
		// Offsets in the file: behind the region made shorter, `removed` on.
		int64_t at = pos + static_cast<int64_t>(done);
		if (removed > 0 && at >= removedAt)
			at += removed;
		const auto next = plans.upper_bound(at);
		if (next != plans.begin() && at < std::prev(next)->second.end)
		{
			const Plan& plan = std::prev(next)->second;
			if (!plan.refusal.empty())
			{
				refused = plan.refusal;
				if (done == 0)
					errno = EIO;
				break;
			}
			const int64_t end = plan.shortened ? removedAt : plan.end;
			const size_t k = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n - done), end - at));
			synthesize(plan, at, out + done, k);
			done += k;
			continue;
		}
		size_t want = n - done;
		if (next != plans.end())
			want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(want), next->first - at));
		if (filePos != at && fseeko(file, static_cast<off_t>(at), SEEK_SET) != 0)
			break;
		size_t got = std::fread(out + done, 1, want, file);
		filePos = at + static_cast<int64_t>(got);
		if (got == 0)
		{
			// Nothing before the end is no end: a stopped source reads
			// nothing anywhere, and Tremor, looking back from the end for
			// the last page, would look for ever unless told it failed.
			if (done == 0 && (std::ferror(file) || at < fileSize()))
				errno = EIO;
			break;
		}
		// A region found now starts in these bytes: they are left to it.
		const int64_t cut = discover(at, out + done, got);
		if (cut >= 0)
			got = static_cast<size_t>(cut - at);
		done += got;
		// The first region met while Tremor has read straight on from the
		// start: nothing it knows lies behind it yet, so it may be shorter
		// than the pages it replaces (zeros would take Tremor's time).
		const auto made = cut >= 0 ? plans.find(cut) : plans.end();
		if (made != plans.end() && !moved && removed == 0 && made->second.refusal.empty())
		{
			made->second.shortened = true;
			removedAt = made->second.start + made->second.length;
			removed = made->second.end - removedAt;
		}
	}
	pos += static_cast<int64_t>(done);
	return done;
}

int64_t OggHeaderBudget::discover(int64_t at, const uint8_t* bytes, size_t n)
{
	int64_t cut = -1;
	for (size_t i = 0; i < n; ++i)
	{
		const void* o = std::memchr(bytes + i, 'O', n - i);
		if (!o)
			break;
		i = static_cast<size_t>(static_cast<const uint8_t*>(o) - bytes);
		uint8_t h[6];
		const size_t have = std::min<size_t>(6, n - i);
		std::memcpy(h, bytes + i, have);
		// A header cut by the end of these bytes is read whole.
		if (have < 6 && !preadAll(file, h + have, 6 - have, at + static_cast<int64_t>(n)))
			continue;
		if (std::memcmp(h, "OggS", 4) != 0 || h[4] != 0 || !(h[5] & 2))
			continue;
		const int64_t bos = at + static_cast<int64_t>(i);
		examine(bos);
		const auto plan = plans.upper_bound(bos);
		if (cut < 0 && plan != plans.end() && plan->second.bos == bos && plan->first < at + static_cast<int64_t>(n))
			cut = plan->first;
	}
	return cut;
}

void OggHeaderBudget::examine(int64_t bos)
{
	const auto known = plans.upper_bound(bos);
	if (plain.count(bos) || (known != plans.end() && known->second.bos == bos))
		return;
	Page first;
	uint8_t id[7];
	// Tremor takes a Vorbis stream only with its identification packet whole
	// in its first page.
	if (!pageAt(file, bos, first))
		return;
	Packets packets(file, first);
	if (packets.take(id, sizeof id) != sizeof id || std::memcmp(id, "\x01vorbis", 7) != 0 || !packets.nextPacket() ||
	    packets.secondPage >= 0)
	{
		return;
	}
	const bool commentInFirstPage = packets.currentSegment() < first.segments;
	const uint64_t comment = packets.take(nullptr, std::numeric_limits<uint64_t>::max());
	std::vector<uint8_t> setupBytes(setupLimit + 1);
	uint64_t setup = 0;
	if (packets.packetEnded() && packets.nextPacket())
		setup = packets.take(setupBytes.data(), setupBytes.size());
	setupBytes.resize(setup);
	const bool booksOver = ogg::codebookCost(setupBytes) > codebookBudget;
	if (setup <= setupLimit && !booksOver && comment <= commentLimit)
	{
		// Left to Tremor, which reads no more of a packet cut short than is there.
		if (plain.size() >= plainRemembered)
			plain.clear();
		plain.insert(bos);
		return;
	}
	Plan plan;
	plan.bos = bos;
	plan.start = packets.secondPage >= 0 ? packets.secondPage : first.end();
	plan.end = std::max(plan.start, packets.current().end());
	plan.serial = first.serial;
	plan.eos = packets.current().eos();
	const char* cannot = "Vorbis comment header over 64 KiB that cannot be cut";
	if (setup > setupLimit)
		plan.refusal = "Vorbis setup header over 256 KiB";
	else if (booksOver)
		plan.refusal = "Vorbis codebooks over 131,072 entries";
	// The rewritten pages replace those of the comment and the setup packet;
	// nothing else may be among them.
	else if (commentInFirstPage || packets.secondPage < 0 || !packets.packetEnded() ||
	         packets.currentSegment() + 1 != packets.current().segments || !packets.inSequence)
		plan.refusal = cannot;
	else
	{
		const uint32_t pages = packets.current().seq - packets.secondSeq + 1;
		const Front made = makeFront(plan, false);
		if (made.pages == 0 || made.pages > pages || made.bytes.size() + pageHead * (pages - made.pages) >
		                              static_cast<uint64_t>(plan.end - plan.start))
			plan.refusal = cannot;
		else
		{
			plan.firstEmpty = packets.secondSeq + made.pages;
			plan.empties = pages - made.pages;
			plan.length = static_cast<int64_t>(made.bytes.size() + pageHead * plan.empties);
			cachedStart = plan.start;
			cached = plan.eos && plan.empties == 0 ? makeFront(plan, true).bytes : made.bytes;
		}
	}
	plans[plan.start] = plan;
}

OggHeaderBudget::Front OggHeaderBudget::makeFront(const Plan& plan, bool eos) const
{
	Front made;
	Page first;
	if (!pageAt(file, plan.bos, first))
		return made;
	Packets packets(file, first);
	packets.nextPacket();
	const std::vector<uint8_t> comment = cutComments(packets);
	std::vector<uint8_t> setup(setupLimit);
	if (comment.empty() || !packets.nextPacket())
		return made;
	setup.resize(packets.take(setup.data(), setup.size()));
	std::vector<uint8_t> data;
	std::vector<uint8_t> lacing;
	ogg::addPacket(data, lacing, comment);
	ogg::addPacket(data, lacing, setup);
	made.pages = ogg::paginate(made.bytes, data, lacing, plan.serial, packets.secondSeq, eos);
	return made;
}

const std::vector<uint8_t>& OggHeaderBudget::front(const Plan& plan)
{
	if (cachedStart != plan.start)
	{
		cached = makeFront(plan, plan.eos && plan.empties == 0).bytes;
		cachedStart = plan.start;
	}
	return cached;
}

void OggHeaderBudget::synthesize(const Plan& plan, int64_t at, uint8_t* out, size_t n)
{
	const std::vector<uint8_t>& pages = front(plan);
	int64_t r = at - plan.start;
	while (n > 0)
	{
		size_t k;
		if (r < static_cast<int64_t>(pages.size()))
		{
			k = std::min(n, pages.size() - static_cast<size_t>(r));
			std::memcpy(out, &pages[static_cast<size_t>(r)], k);
		}
		else if (r < static_cast<int64_t>(pages.size() + pageHead * plan.empties))
		{
			// Empty pages keep the sequence numbers of the pages they replace.
			const auto j = static_cast<uint32_t>((static_cast<size_t>(r) - pages.size()) / pageHead);
			const size_t in = (static_cast<size_t>(r) - pages.size()) % pageHead;
			uint8_t h[pageHead];
			std::memcpy(h, "OggS", 4);
			h[4] = 0;
			h[5] = plan.eos && j + 1 == plan.empties ? 4 : 0;
			std::memset(h + 6, 0xff, 8);
			put32(h + 14, plan.serial);
			put32(h + 18, plan.firstEmpty + j);
			put32(h + 22, 0);
			h[26] = 0;
			put32(h + 22, ogg::crc(h, pageHead));
			k = std::min(n, pageHead - in);
			std::memcpy(out, h + in, k);
		}
		else
		{
			k = n;
			std::memset(out, 0, k);
		}
		out += k;
		n -= k;
		r += static_cast<int64_t>(k);
	}
}
