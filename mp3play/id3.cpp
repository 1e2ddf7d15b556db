// The MPEG player's tag texts from the file's ID3 tag.
#include <id3tag.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mp3play/mp3play.h"

namespace
{
struct FrameRow
{
	const char* id;
	const char* label; // null: the frame is not shown
};

// One pass over these rows drives get_id3. A row takes effect only if its label also stands in
// shownLabels: "Composer" has a label but no field there, so its text is read and dropped.
constexpr FrameRow frameTable[] = {
    {"TIT2", "Title"},     {"TIT3", nullptr},    {"TCOP", nullptr},   {"TPRO", nullptr},
    {"TCOM", "Composer"},  {"TPE1", "Artist"},   {"TPE2", "Orchestra"}, {"TPE3", "Conductor"},
    {"TEXT", "Lyricist"},  {"TALB", "Album"},    {"TDRC", "Year"},    {"TRCK", "Track"},
    {"TPUB", "Publisher"}, {"TCON", "Genre"},    {"TRSN", "Station"}, {"TENC", "Encoder"},
};

// Labels line up in a column of this width.
constexpr char spaces[] = "          ";

// Runs at compile time. sizeof counts the terminating zero, so a label may be as long as the run
// of spaces, but no longer.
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
	char (PlayerStatus::*text)[100];
};

const LabelText shownLabels[] = {
    {"Title", &PlayerStatus::title}, {"Artist", &PlayerStatus::artist}, {"Year", &PlayerStatus::date},
    {"Album", &PlayerStatus::album}, {"Genre", &PlayerStatus::genre},
};

// Null for a null label as well as for one without a status field; the caller must test the result
// before using it.
char (PlayerStatus::*textFor(const char* label))[100]
{
	for (const LabelText& shown : shownLabels)
		if (label && std::strcmp(label, shown.label) == 0)
			return shown.text;
	return nullptr;
}
} // namespace

void CMP3Player::get_id3(char* path)
{
	// Emptied before the file is opened, so that the early returns below and frames the tag lacks
	// leave no text of the previous track.
	for (const LabelText& shown : shownLabels)
		setText(this->*shown.text, "");

	id3_file* file = id3_file_open(path, ID3_FILE_MODE_READONLY);
	if (!file)
	{
		std::puts("error open id3 file");
		return;
	}
	id3_tag* tag = id3_file_tag(file);
	if (!tag)
	{
		id3_file_close(file);
		return;
	}
	for (const FrameRow& row : frameTable)
	{
		const id3_frame* frame = id3_tag_findframe(tag, row.id, 0);
		if (!frame)
			continue;
		// In a text frame field 0 is the encoding and field 1 the list of strings, of which only
		// the first is used.
		const id3_field* strings = id3_frame_field(frame, 1);
		if (!strings || id3_field_getnstrings(strings) == 0)
			continue;
		const id3_ucs4_t* text = id3_field_getstrings(strings, 0);
		// A genre may be stored as a number: "17" becomes "Rock".
		if (std::strcmp(row.id, "TCON") == 0)
			text = id3_genre_name(text);
		id3_utf8_t* utf8 = id3_ucs4_utf8duplicate(text);
		if (!utf8)
		{
			std::fputs("id3: not enough memory to display tag", stdout);
			continue;
		}
		if (const auto field = textFor(row.label))
			setText(this->*field, reinterpret_cast<const char*>(utf8));
		// The duplicate is allocated for each row and freed here whether or not a field took it.
		std::free(utf8);
	}
	id3_tag_delete(tag);
	id3_file_close(file);
}
