#include "mp3play/id3read.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<unsigned char>;

constexpr size_t headerSize = 10;
constexpr size_t id3v1Size = 128;

// libid3tag reads the genre of an ID3v2.2 or ID3v2.3 tag as a list of its
// bracketed references, so "(17)Hard Rock" would show as the name of 17,
// "Rock". Under the content group's id, which it reads as plain text, the
// genre frame keeps its text; it is put back under TCON once parsed.
constexpr char genreCarrier22[] = "TT1";
constexpr char genreCarrier[] = "TIT1";

// The ID3v2.2 ids of the frames that have an ID3v2.4 equivalent, for the
// frames that give texts; the year, date and time go into TDRC.
constexpr struct
{
	char old[4];
	char id[5];
} ids22[] = {
    {"TT1", "TIT1"}, {"TT2", "TIT2"}, {"TT3", "TIT3"}, {"TCR", "TCOP"}, {"TCM", "TCOM"}, {"TP1", "TPE1"},
    {"TP2", "TPE2"}, {"TP3", "TPE3"}, {"TP4", "TPE4"}, {"TXT", "TEXT"}, {"TAL", "TALB"}, {"TRK", "TRCK"},
    {"TPB", "TPUB"}, {"TCO", "TCON"}, {"TEN", "TENC"}, {"TPA", "TPOS"}, {"TYE", "TDRC"}, {"TDA", "TDRC"},
    {"TIM", "TDRC"},
};

unsigned long bigEndian(const unsigned char* p, size_t n)
{
	unsigned long value = 0;
	for (size_t i = 0; i < n; ++i)
		value = value << 8 | p[i];
	return value;
}

unsigned long syncsafe(const unsigned char* p)
{
	return (p[0] & 0x7ful) << 21 | (p[1] & 0x7ful) << 14 | (p[2] & 0x7ful) << 7 | (p[3] & 0x7ful);
}

void putBigEndian(Bytes& out, unsigned long value, size_t n)
{
	for (size_t i = n; i-- > 0;)
		out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void putSyncsafe(Bytes& out, unsigned long value)
{
	for (int shift = 21; shift >= 0; shift -= 7)
		out.push_back(static_cast<unsigned char>(value >> shift & 0x7f));
}

bool readAt(FILE* file, unsigned char* out, size_t n, off_t at)
{
	return fseeko(file, at, SEEK_SET) == 0 && std::fread(out, 1, n, file) == n;
}

// The bytes of one tag's frames, file bytes [pos, end), through a small
// buffer. In an unsynchronised tag the 0x00 after each 0xFF is dropped on the
// way, so its frames read as written and must be read through to be passed;
// otherwise passing a frame reads nothing.
class TagInput
{
public:
	TagInput(FILE* file, off_t pos, off_t end, bool unsync) : file(file), pos(pos), end(end), unsync(unsync) {}

	bool read(unsigned char* out, size_t n)
	{
		for (size_t i = 0; i < n; ++i)
			if (!next(out[i]))
				return false;
		return true;
	}

	bool skip(unsigned long n)
	{
		if (unsync)
		{
			unsigned char byte;
			for (; n > 0; --n)
				if (!next(byte))
					return false;
			return true;
		}
		const size_t buffered = filled - at;
		if (n <= buffered)
		{
			at += n;
			return true;
		}
		n -= buffered;
		at = filled = 0;
		if (static_cast<unsigned long long>(end - pos) < n)
			return false;
		pos += static_cast<off_t>(n);
		return true;
	}

private:
	bool next(unsigned char& byte)
	{
		if (at == filled && !fill())
			return false;
		byte = buffer[at++];
		if (unsync && afterFF && byte == 0x00)
		{
			afterFF = false;
			return next(byte);
		}
		afterFF = byte == 0xff;
		return true;
	}

	bool fill()
	{
		const size_t n = static_cast<size_t>(std::min<off_t>(static_cast<off_t>(sizeof buffer), end - pos));
		if (n == 0 || !readAt(file, buffer, n, pos))
			return false;
		pos += static_cast<off_t>(n);
		at = 0;
		filled = n;
		return true;
	}

	FILE* file;
	off_t pos, end;
	bool unsync;
	bool afterFF = false;
	unsigned char buffer[4096];
	size_t at = 0, filled = 0;
};

// Undoes a frame's own unsynchronisation (ID3v2.4).
void deunsynchronise(Bytes& data)
{
	size_t out = 0;
	for (size_t in = 0; in < data.size(); ++in)
	{
		data[out++] = data[in];
		if (data[in] == 0xff && in + 1 < data.size() && data[in + 1] == 0x00)
			++in;
	}
	data.resize(out);
}

// Inflates `data` to exactly `size` bytes, never more; false when it does not.
bool inflateTo(Bytes& data, unsigned long size)
{
	if (size == 0 || size > id3FrameLimit)
		return false;
	Bytes out(size);
	uLongf length = size;
	if (uncompress(out.data(), &length, data.data(), static_cast<uLong>(data.size())) != Z_OK || length != size)
		return false;
	data.swap(out);
	return true;
}

class TagReader
{
public:
	TagReader(FILE* file, const char* const* ids, size_t count) : file(file), ids(ids), count(count) {}

	// The ID3v2 tag whose header is at `at`, with only the frames asked for,
	// ready for id3_tag_parse; empty when there is none to read.
	Bytes tagAt(off_t at, off_t fileSize);

private:
	// The ID3v2.4 id the frame `id` of a tag of `major` version stands for.
	static std::string modernId(const std::string& id, int major);
	bool wanted(const std::string& id, int major) const;
	// The frame's data with its flags undone: false when it cannot be read
	// within the budget (or at all).
	static bool decode(Bytes& data, int major, unsigned flags);
	void putFrame(Bytes& out, const std::string& id, int major, const Bytes& data) const;

	FILE* file;
	const char* const* ids;
	size_t count;
};

std::string TagReader::modernId(const std::string& id, int major)
{
	if (major == 2)
	{
		for (const auto& row : ids22)
			if (id == row.old)
				return row.id;
		return "";
	}
	if (major == 3 && (id == "TYER" || id == "TDAT" || id == "TIME"))
		return "TDRC";
	return id;
}

bool TagReader::wanted(const std::string& id, int major) const
{
	const std::string modern = modernId(id, major);
	// The content group's id carries the genre there.
	if (major < 4 && modern == genreCarrier)
		return false;
	for (size_t i = 0; i < count; ++i)
		if (modern == ids[i])
			return true;
	return false;
}

bool TagReader::decode(Bytes& data, int major, unsigned flags)
{
	size_t skip = 0;
	unsigned long inflated = 0;
	bool compressed = false;
	if (major == 3)
	{
		// Encrypted, or a format flag beyond compression and grouping: unreadable.
		if (flags & 0x5f)
			return false;
		compressed = flags & 0x80;
		if (compressed)
		{
			if (data.size() < 4)
				return false;
			inflated = bigEndian(data.data(), 4);
			skip = 4;
		}
		skip += flags & 0x20 ? 1 : 0;
	}
	else if (major == 4)
	{
		// Encrypted, or a format flag beyond grouping, compression,
		// unsynchronisation and data length: unreadable.
		if (flags & 0xb4)
			return false;
		skip = flags & 0x40 ? 1 : 0;
		if (flags & 0x01)
		{
			if (data.size() < skip + 4)
				return false;
			inflated = syncsafe(data.data() + skip);
			skip += 4;
		}
		compressed = flags & 0x08;
		if (compressed && !(flags & 0x01))
			return false;
	}
	if (data.size() < skip)
		return false;
	data.erase(data.begin(), data.begin() + static_cast<long>(skip));
	if (major == 4 && (flags & 0x02))
		deunsynchronise(data);
	if (compressed && !inflateTo(data, inflated))
		return false;
	return !data.empty();
}

void TagReader::putFrame(Bytes& out, const std::string& id, int major, const Bytes& data) const
{
	std::string name = id;
	if (major < 4 && modernId(id, major) == "TCON")
		name = major == 2 ? genreCarrier22 : genreCarrier;
	out.insert(out.end(), name.begin(), name.end());
	if (major == 2)
		putBigEndian(out, data.size(), 3);
	else if (major == 3)
		putBigEndian(out, data.size(), 4);
	else
		putSyncsafe(out, data.size());
	if (major > 2)
		out.insert(out.end(), 2, 0); // no flags: the data is as libid3tag reads it
	out.insert(out.end(), data.begin(), data.end());
}

Bytes TagReader::tagAt(off_t at, off_t fileSize)
{
	unsigned char header[headerSize];
	if (at < 0 || !readAt(file, header, headerSize, at) || std::memcmp(header, "ID3", 3) != 0 ||
	    id3_tag_query(header, headerSize) <= 0)
		return {};
	const int major = header[3];
	const unsigned tagFlags = header[5];
	const unsigned long size = syncsafe(header + 6);
	if (major < 2 || major > 4 || size > id3TagLimit)
		return {};
	// An ID3v2.2 tag with its compression bit set cannot be read.
	if (major == 2 && (tagFlags & 0x40))
		return {};
	const off_t end = std::min<off_t>(at + static_cast<off_t>(headerSize + size), fileSize);
	// Versions before 2.4 unsynchronise the whole tag, 2.4 each frame.
	TagInput input(file, at + static_cast<off_t>(headerSize), end, major < 4 && (tagFlags & 0x80));

	if (major > 2 && (tagFlags & 0x40))
	{
		unsigned char extended[4];
		if (!input.read(extended, 4))
			return {};
		// ID3v2.3 counts the size's own bytes out, ID3v2.4 in.
		const unsigned long rest = major == 3 ? bigEndian(extended, 4) : syncsafe(extended);
		if (major == 4 && rest < 6)
			return {};
		if (!input.skip(major == 3 ? rest : rest - 4))
			return {};
	}

	Bytes out(headerSize);
	std::vector<std::string> seen;
	const size_t idSize = major == 2 ? 3 : 4;
	const size_t frameHeader = major == 2 ? 6 : 10;
	// Every turn reads a frame header: the walk ends with the tag's bytes.
	for (;;)
	{
		unsigned char h[10];
		if (!input.read(h, frameHeader))
			break;
		// Padding, or bytes that are no frame: the frames end here.
		bool valid = true;
		for (size_t i = 0; i < idSize; ++i)
			valid = valid && ((h[i] >= 'A' && h[i] <= 'Z') || (h[i] >= '0' && h[i] <= '9'));
		if (!valid)
			break;
		const std::string id(reinterpret_cast<const char*>(h), idSize);
		const unsigned long frameSize =
		    major == 2 ? bigEndian(h + 3, 3) : major == 3 ? bigEndian(h + 4, 4) : syncsafe(h + 4);
		const unsigned flags = major == 2 ? 0 : h[9];

		// Only the first frame of an id counts, as a lookup finds it.
		bool first = wanted(id, major);
		for (const std::string& s : seen)
			first = first && s != id;
		if (!first || frameSize > id3FrameLimit)
		{
			if (first)
				seen.push_back(id);
			if (!input.skip(frameSize))
				break;
			continue;
		}
		seen.push_back(id);
		Bytes data(frameSize);
		if (!input.read(data.data(), data.size()))
			break;
		if (decode(data, major, flags))
			putFrame(out, id, major, data);
	}
	Bytes head{'I', 'D', '3', static_cast<unsigned char>(major), 0, 0};
	putSyncsafe(head, out.size() - headerSize);
	std::copy(head.begin(), head.end(), out.begin());
	return out;
}

// Puts the genre carried under the content group's id back under TCON.
void restoreGenre(id3_tag* tag)
{
	id3_frame* carrier = id3_tag_findframe(tag, genreCarrier, 0);
	if (!carrier)
		return;
	union id3_field* encoding = id3_frame_field(carrier, 0);
	union id3_field* texts = id3_frame_field(carrier, 1);
	id3_frame* genre = id3_frame_new("TCON");
	if (genre && encoding && texts)
	{
		std::vector<id3_ucs4_t*> strings;
		for (unsigned i = 0; i < id3_field_getnstrings(texts); ++i)
			strings.push_back(const_cast<id3_ucs4_t*>(id3_field_getstrings(texts, i)));
		if (id3_field_settextencoding(id3_frame_field(genre, 0), id3_field_gettextencoding(encoding)) == 0 &&
		    id3_field_setstrings(id3_frame_field(genre, 1), static_cast<unsigned>(strings.size()), strings.data()) ==
		        0 &&
		    id3_tag_attachframe(tag, genre) == 0)
			genre = nullptr;
	}
	if (genre)
		id3_frame_delete(genre);
	id3_tag_detachframe(tag, carrier);
	id3_frame_delete(carrier);
}
} // namespace

id3_tag* readId3Tag(FILE* file, const char* const* ids, size_t count)
{
	if (fseeko(file, 0, SEEK_END) != 0)
		return nullptr;
	const off_t fileSize = ftello(file);
	if (fileSize < 0)
		return nullptr;
	TagReader reader(file, ids, count);

	// In the order in which they override each other.
	std::vector<Bytes> tags;
	bool id3v1 = false;
	if (fileSize >= static_cast<off_t>(id3v1Size))
	{
		Bytes v1(id3v1Size);
		if (readAt(file, v1.data(), v1.size(), fileSize - static_cast<off_t>(id3v1Size)) &&
		    std::memcmp(v1.data(), "TAG", 3) == 0)
		{
			id3v1 = true;
			tags.push_back(std::move(v1));
		}
	}
	off_t frontEnd = 0;
	unsigned char header[headerSize];
	if (readAt(file, header, headerSize, 0) && std::memcmp(header, "ID3", 3) == 0)
	{
		const long size = id3_tag_query(header, headerSize);
		if (size > 0)
			frontEnd = size;
		tags.push_back(reader.tagAt(0, fileSize));
	}
	// A tag appended at the end is found by its footer, before any ID3v1 tag.
	const off_t footer = fileSize - static_cast<off_t>(headerSize) - (id3v1 ? static_cast<off_t>(id3v1Size) : 0);
	if (footer >= frontEnd && readAt(file, header, headerSize, footer) && std::memcmp(header, "3DI", 3) == 0)
	{
		// The query gives minus the tag's size without its footer.
		const long size = id3_tag_query(header, headerSize);
		const off_t start = footer + size;
		if (size < 0 && start >= frontEnd)
			tags.push_back(reader.tagAt(start, fileSize));
	}

	id3_tag* tag = nullptr;
	for (const Bytes& bytes : tags)
	{
		id3_tag* parsed = bytes.empty() ? nullptr : id3_tag_parse(bytes.data(), bytes.size());
		if (!parsed)
			continue;
		if (const unsigned major = ID3_TAG_VERSION_MAJOR(id3_tag_version(parsed)); major == 2 || major == 3)
			restoreGenre(parsed);
		if (tag)
			id3_tag_delete(tag);
		tag = parsed;
	}
	return tag;
}
