#pragma once
// Ogg pages and Vorbis header packets, as the header budgets (headerbudget.h
// for files, streambudget.h for live streams) read and rewrite them, and the
// budget's limits. Tremor assembles each header packet whole before it looks
// at it, and then copies every comment: a 64 MiB comment costs twice that.
// - a comment packet over commentLimit is handed to Tremor rewritten: the
//   vendor and each comment cut to textLimit bytes (more than any text shows),
//   as many comments in their order as fit in commentLimit. Pictures stored as
//   comments make real packets of a few MiB; their texts still show.
// - a setup packet (the codebooks) over setupLimit refuses the link: the
//   largest libvorbis writes is about 11 KB (six channels, quality 10).
// - codebooks declaring more than codebookBudget entries and lookup values
//   in all refuse the link: Tremor allocates for each as it reads its header,
//   whatever the packet holds (a few bytes can ask for gigabytes). libvorbis
//   and ffmpeg declare at most about 20,000.
// - the identification packet Tremor takes only whole in its first page
//   (at most 65,307 bytes); libvorbis writes 30 bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ogg
{
constexpr uint32_t commentLimit = 64 * 1024;
constexpr uint32_t textLimit = 1024;
constexpr uint32_t setupLimit = 256 * 1024;
constexpr uint64_t codebookBudget = 1 << 17;
// A page header is 27 bytes and up to 255 lacing values.
constexpr size_t pageHead = 27;

// The page checksum of `n` bytes, going on from `crc` of those before.
uint32_t crc(const uint8_t* p, size_t n, uint32_t crc = 0);
uint32_t le32(const uint8_t* p);
void put32(uint8_t* p, uint32_t x);

// Packets as pages of stream `serial` from sequence number `seq` on, appended
// to `out`; the last page ends the stream when `eos`. Returns the number of
// pages.
uint32_t paginate(std::vector<uint8_t>& out, const std::vector<uint8_t>& data, const std::vector<uint8_t>& lacing,
                  uint32_t serial, uint32_t seq, bool eos);
void addPacket(std::vector<uint8_t>& data, std::vector<uint8_t>& lacing, const std::vector<uint8_t>& packet);

// The codebook entries and lookup values a setup packet declares: Tremor
// allocates for each as it reads it, whatever the packet then holds. Counted
// until the budget is passed or the packet ends.
uint64_t codebookCost(const std::vector<uint8_t>& setup);

// Cuts a comment packet, handed over in pieces in its order, to the budget.
// It holds at most commentLimit bytes, whatever it is handed.
class CommentCutter
{
public:
	// How many of the bytes that come next are not kept: a reader may pass
	// over them unread (feed(nullptr, k), k at most this).
	uint64_t unkept() const;
	void feed(const uint8_t* bytes, uint64_t n);
	// The cut packet, once the packet ended; empty when it ended inside the
	// vendor, its count or a text.
	std::vector<uint8_t> result() const;

private:
	enum class Field
	{
		head,
		vendorLength,
		vendor,
		count,
		length,
		text,
		rest
	};
	void fieldEnded();

	Field field = Field::head;
	std::vector<uint8_t> out;
	uint8_t number[4] = {};
	uint64_t left = 7; // bytes of the current field
	uint64_t keep = 7; // of which the first ones are kept
	uint32_t declared = 0;
	uint32_t kept = 0;
	size_t countAt = 0;
};
} // namespace ogg
