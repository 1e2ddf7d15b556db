#pragma once
// Keeps a track's Vorbis headers within the budget of oggpages.h: this
// reader stands between Tremor and the track (ov_open_callbacks), looks ahead
// in the file for each link's headers and hands Tremor those over the budget
// rewritten, or refuses the link.
// The rewritten pages take the place of the originals at the same offsets
// (zeros fill the rest, which Tremor skips as it skips junk), so that Tremor's
// seeks and link offsets mean the same as in the file; only the first link's,
// met before Tremor seeks anywhere, are handed over without the zeros.
#include <tremor/ivorbisfile.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

class OggHeaderBudget
{
public:
	// Reads `file` from its start; closing the stream (close_func) closes it.
	explicit OggHeaderBudget(FILE* file);
	// For ov_open_callbacks, with this object as the data source.
	static const ov_callbacks callbacks;
	// Why Tremor's last read failed ("" for none): a refused link.
	const std::string& refusal() const { return refused; }

private:
	// A link whose header pages are rewritten (or refused): [start, end) are
	// its pages from the first one after its first page to the end of the
	// page where its setup packet ends.
	struct Plan
	{
		int64_t bos = 0;
		int64_t start = 0;
		int64_t end = 0;
		std::string refusal;
		uint32_t serial = 0;
		uint32_t firstEmpty = 0; // sequence number of the first empty page
		uint32_t empties = 0;
		int64_t length = 0; // of the new pages; zeros fill the rest
		bool shortened = false; // handed over without the zeros
		bool eos = false;
	};
	struct Front
	{
		std::vector<uint8_t> bytes;
		uint32_t pages = 0;
	};

	size_t read(uint8_t* out, size_t n);
	int seek(int64_t offset, int whence);
	// The file's size, -1 when it cannot be told; the position stays.
	int64_t fileSize();
	// Finds Vorbis first pages in the bytes just read at `at`; returns the
	// start of a rewritten region they begin inside [at, at + n), or -1.
	int64_t discover(int64_t at, const uint8_t* bytes, size_t n);
	void examine(int64_t bos);
	// The comment and setup packets of `plan`'s link as pages, cut to the
	// budget; the last one ends the stream when `eos`.
	Front makeFront(const Plan& plan, bool eos) const;
	// makeFront's pages for `plan`, made again when another link's were made last.
	const std::vector<uint8_t>& front(const Plan& plan);
	void synthesize(const Plan& plan, int64_t at, uint8_t* out, size_t n);

	FILE* file;
	int64_t pos = 0; // as Tremor sees it
	int64_t filePos = 0;
	// A region made shorter: file offsets from removedAt + removed on are
	// Tremor's plus removed.
	int64_t removedAt = 0;
	int64_t removed = 0;
	bool moved = false; // whether Tremor has sought elsewhere
	std::string refused;
	std::map<int64_t, Plan> plans; // by start
	std::set<int64_t> plain; // first pages of links left as they are
	int64_t cachedStart = -1;
	std::vector<uint8_t> cached;
};
