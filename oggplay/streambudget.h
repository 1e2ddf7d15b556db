#pragma once
// Keeps a live stream's Vorbis headers within the budget of oggpages.h. A
// stream cannot be read twice, so this reader stands between Tremor and the
// stream (ov_open_callbacks, without seeking) and takes the pages as they
// come: the comment and setup pages of each link (a station starts one per
// song) are held, no more than the budget, and handed on rewritten as pages
// of their own; the later pages of the link take sequence numbers that follow
// them. Every other page, and bytes between pages, pass as they are.
#include <tremor/ivorbisfile.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "oggplay/oggpages.h"

class OggStreamBudget
{
public:
	// Reads `file` on from where it stands; closing the stream (close_func) closes it.
	explicit OggStreamBudget(FILE* file) : file(file) {}
	// For ov_open_callbacks, with this object as the data source.
	static const ov_callbacks callbacks;
	// Why the stream was refused ("" for none): a link over the budget.
	const std::string& refusal() const { return refused; }

private:
	// The headers of the Vorbis link being read, after its first page.
	struct Headers
	{
		bool active = false;
		uint32_t serial = 0;
		uint32_t seq = 0; // of the first page after the first one
		int packet = 1;   // 1 the comments, 2 the setup
		ogg::CommentCutter comments;
		std::vector<uint8_t> setup;
	};

	size_t read(uint8_t* out, size_t n);
	// Hands what comes next in the stream to `ready`: bytes before a page,
	// or a whole page, as it is or rewritten. False at the end of the input.
	bool advance();
	// Whether `in` holds `want` bytes from `inAt` on; reads for them.
	bool fill(size_t want);
	void pass(size_t n);
	void takePage(const uint8_t* page, size_t size);
	void absorb(const uint8_t* page, size_t size);
	void refuse(const char* why);

	FILE* file;
	std::vector<uint8_t> in; // [inAt, inEnd) read and not yet taken
	size_t inAt = 0;
	size_t inEnd = 0;
	bool inEnded = false;
	std::vector<uint8_t> ready;
	size_t readyAt = 0;
	std::string refused;
	Headers headers;
	// The link whose later pages are numbered on from its rewritten headers.
	bool shifting = false;
	uint32_t shiftSerial = 0;
	uint32_t shift = 0;
};
