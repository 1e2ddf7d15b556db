// The MPEG player's tag texts from the file's ID3 tag.
#include <id3tag.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "input/opener.h"
#include "mp3play/id3read.h"
#include "mp3play/mp3play.h"

namespace
{
struct FrameRow
{
	const char* id;
	const char* label; // null: the frame is not shown
};

constexpr FrameRow frameTable[] = {
    {"TIT2", "Title"},     {"TIT3", nullptr},    {"TCOP", nullptr},   {"TPRO", nullptr},
    {"TCOM", "Composer"},  {"TPE1", "Artist"},   {"TPE2", "Orchestra"}, {"TPE3", "Conductor"},
    {"TEXT", "Lyricist"},  {"TALB", "Album"},    {"TDRC", "Year"},    {"TRCK", "Track"},
    {"TPUB", "Publisher"}, {"TCON", "Genre"},    {"TRSN", "Station"}, {"TENC", "Encoder"},
};

// Labels line up in a column of this width.
constexpr char spaces[] = "          ";

constexpr bool labelsFit()
{
	for (const FrameRow& row : frameTable)
	{
		size_t namelen = 0;
		while (row.label && row.label[namelen])
			++namelen;
		if (!(namelen < sizeof(spaces)))
			return false;
	}
	return true;
}
static_assert(labelsFit(), "namelen < sizeof(spaces)");

struct LabelText
{
	const char* label;
	char (StatusBlock::*text)[100];
};

const LabelText shownLabels[] = {
    {"Title", &StatusBlock::title}, {"Artist", &StatusBlock::artist}, {"Year", &StatusBlock::date},
    {"Album", &StatusBlock::album}, {"Genre", &StatusBlock::genre},
};

// The genre's name. Beside genre numbers ("17") and names, ID3v2.4 tags keep
// the older form of the text: references in brackets, "(17)" for "Rock",
// several of them naming the first ("(4)(17)" is "Disco"), and a text after
// them that refines them and shows as written ("(17)(4)Eurodisco" is
// "Eurodisco"); "((" starts a text that begins with "(". The references are
// read as libid3tag reads them in older tags. `reference` keeps the first one.
const id3_ucs4_t* genreName(const id3_ucs4_t* text, std::vector<id3_ucs4_t>& reference)
{
	if (text[0] != '(')
		return id3_genre_name(text);
	const id3_ucs4_t* p = text;
	bool first = true;
	while (p[0] == '(' && p[1] != '(')
	{
		const id3_ucs4_t* end = p + 1;
		while (*end && *end != ')')
			++end;
		if (first)
			reference.assign(p + 1, end);
		first = false;
		p = *end ? end + 1 : end;
	}
	if (p[0] == '(')
		return p + 1;
	if (*p)
		return p;
	reference.push_back(0);
	return id3_genre_name(reference.data());
}

char (StatusBlock::*textFor(const char* label))[100]
{
	for (const LabelText& shown : shownLabels)
		if (label && std::strcmp(label, shown.label) == 0)
			return shown.text;
	return nullptr;
}
} // namespace

void CMP3Player::get_id3(char* path)
{
	// Opened as the decoder opens it: a FIFO or device named as a track must
	// not hold the thread.
	const int fd = openRegularFile(path);
	FILE* file = fd >= 0 ? fdopen(fd, "r") : nullptr;
	if (!file)
	{
		if (fd >= 0)
			close(fd);
		for (const LabelText& shown : shownLabels)
			setText(this->*shown.text, "");
		std::puts("error open id3 file");
		return;
	}
	showTags(file);
	std::fclose(file);
}

void CMP3Player::get_id3(TrackSource& input)
{
	FILE* file = input.opened() ? input.file() : nullptr;
	if (!file)
	{
		for (const LabelText& shown : shownLabels)
			setText(this->*shown.text, "");
		if (!input.stopped())
			std::puts("error open id3 file");
		return;
	}
	showTags(file);
	std::fclose(file);
}

void CMP3Player::showTags(FILE* file)
{
	for (const LabelText& shown : shownLabels)
		setText(this->*shown.text, "");
	const char* ids[std::size(frameTable)];
	for (size_t i = 0; i < std::size(frameTable); ++i)
		ids[i] = frameTable[i].id;
	id3_tag* tag = readId3Tag(file, ids, std::size(ids));
	if (!tag)
		return;
	for (const FrameRow& row : frameTable)
	{
		const id3_frame* frame = id3_tag_findframe(tag, row.id, 0);
		if (!frame)
			continue;
		const id3_field* strings = id3_frame_field(frame, 1);
		if (!strings || id3_field_getnstrings(strings) == 0)
			continue;
		const id3_ucs4_t* text = id3_field_getstrings(strings, 0);
		std::vector<id3_ucs4_t> reference;
		if (std::strcmp(row.id, "TCON") == 0)
			text = genreName(text, reference);
		id3_utf8_t* utf8 = id3_ucs4_utf8duplicate(text);
		if (!utf8)
		{
			std::fputs("id3: not enough memory to display tag", stdout);
			continue;
		}
		if (const auto field = textFor(row.label))
			setText(this->*field, reinterpret_cast<const char*>(utf8));
		std::free(utf8);
	}
	id3_tag_delete(tag);
}
