#pragma once
// A track's ID3 tag read within a memory budget, then parsed by libid3tag.
// libid3tag alone would read a whole tag into memory and inflate every
// compressed frame to whatever size the frame claims; here only the frames
// asked for are read, each of a bounded size, and nothing else of the tag is
// loaded: pictures and other frames are passed over unread.
#include <id3tag.h>

#include <cstddef>
#include <cstdio>

#include "input/limits.h"


// The tag of the open file `file` (read at offsets, so it must seek), as id3_file_tag would give it (an ID3v2 tag
// at the end overrides the one at the start, which overrides an ID3v1 tag),
// holding only the first frame of each of the `count` frame ids `ids`. The ids
// are ID3v2.4 ones; the frames of ID3v2.2 and ID3v2.3 tags are found by their
// own ids, and "TDRC" also from the older year, date and time frames. The
// genre (TCON) of the older versions holds its text as ID3v2.4 writes it,
// refinement included. A frame that is compressed past the limit, encrypted or
// broken is left out; the others are kept. Null without a tag; release with
// id3_tag_delete.
id3_tag* readId3Tag(FILE* file, const char* const* ids, size_t count);
