// Scanning a directory into the play list, one level of sub-directories, and
// rebuilding the list's rows from the records.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

#include "decoder.h"
#include "library/nameorder.h"
#include "library/randomorder.h"
#include "shell/vovedadav.h"

namespace
{
const char* const fileKey = "nodir";

enum class Kind
{
	unusable,
	directory,
	other
};

// The full path of an entry, built in one buffer: the directory and "/" stay,
// only the name behind them changes.
class EntryPath
{
public:
	explicit EntryPath(const eString& dir) : text(dir)
	{
		text += '/';
		base = text.size();
	}
	const char* of(const char* name)
	{
		text.resize(base);
		text += name;
		return text.c_str();
	}

private:
	eString text;
	size_t base;
};

// readdir's type answers for everything but links and unknown types; those are
// asked of stat, which follows the link. An entry whose status can't be had (a
// dangling link, an entry removed meanwhile) is no use: nothing could play it.
Kind kindOf(const dirent* entry, EntryPath& full)
{
	switch (entry->d_type)
	{
	case DT_DIR:
		return Kind::directory;
	case DT_LNK:
	case DT_UNKNOWN:
	{
		struct stat status;
		if (stat(full.of(entry->d_name), &status) != 0)
			return Kind::unusable;
		return S_ISDIR(status.st_mode) ? Kind::directory : Kind::other;
	}
	default:
		return Kind::other;
	}
}

bool isDotOrDotDot(const char* name)
{
	return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The name tests: which of the texts the upper-cased name contains, anywhere
// in it. Each text is "." and three characters, so the name is searched for
// its full stops and the three bytes behind each, upper-cased (only a-z
// change), taken as one number and compared with the texts' numbers: the
// same answer as a search of an upper-cased copy without making that copy.
enum NameText : unsigned
{
	ogg = 1,
	mp3 = 2,
	m2a = 4,
	mpa = 8,
	m3u = 16,
	mvi = 32,
	playableTexts = ogg | mp3 | m2a | mpa
};

constexpr uint32_t threeBytes(const char (&text)[4])
{
	return uint32_t(uint8_t(text[0])) << 16 | uint32_t(uint8_t(text[1])) << 8 | uint8_t(text[2]);
}

uint32_t upperCase(char c)
{
	const auto byte = static_cast<uint8_t>(c);
	return byte >= 'a' && byte <= 'z' ? byte - 'a' + 'A' : byte;
}

unsigned textsIn(const char* name)
{
	unsigned found = 0;
	for (const char* dot = std::strchr(name, '.'); dot; dot = std::strchr(dot + 1, '.'))
	{
		// Fewer than three bytes behind this stop leave none behind a later one.
		if (!dot[1] || !dot[2] || !dot[3])
			break;
		switch (upperCase(dot[1]) << 16 | upperCase(dot[2]) << 8 | upperCase(dot[3]))
		{
		case threeBytes("OGG"):
			found |= ogg;
			break;
		case threeBytes("MP3"):
			found |= mp3;
			break;
		case threeBytes("M2A"):
			found |= m2a;
			break;
		case threeBytes("MPA"):
			found |= mpa;
			break;
		case threeBytes("M3U"):
			found |= m3u;
			break;
		case threeBytes("MVI"):
			found |= mvi;
			break;
		default:
			break;
		}
		if (!dot[4])
			break; // the usual end: no stop behind
	}
	return found;
}
} // namespace

void Vovedadav::loadplayliste()
{
	files.clear();
	fileNames.clear();
	dirs.clear();
	m3uMode = false;
	subdirsScanned = false;
	bool pictureShown = false;

	if (DIR* dir = opendir(path.c_str()))
	{
		EntryPath full(path);
		while (const dirent* entry = readdir(dir))
		{
			const char* name = entry->d_name;
			if (isDotOrDotDot(name))
				continue;
			const Kind kind = kindOf(entry, full);
			if (kind == Kind::unusable)
				continue;
			if (kind == Kind::directory)
			{
				dirs.push_back(DIR1{name});
				continue;
			}
			const unsigned texts = textsIn(name);
			if ((texts & mvi) && !pictureShown && background == "1")
			{
				// Set first: a picture that fails to show still stops the others.
				pictureShown = true;
				Decoder::displayIFrameFromFile(full.of(name));
			}
			if ((texts & m3u) && !m3uMode)
				m3ufound(full.of(name));
			if (m3uMode)
				continue;
			if (texts & playableTexts)
				files.push_back(CMP3{fileNames.add(name)});
		}
		closedir(dir);
	}
	random_cr();
}

size_t Vovedadav::dirload(const eString& sub, eString& found)
{
	const eString dirName = path + sub;
	DIR* dir = opendir(dirName.c_str());
	if (!dir)
		return 0;
	size_t count = 0;

	EntryPath full(dirName);
	while (const dirent* entry = readdir(dir))
	{
		const char* name = entry->d_name;
		if (isDotOrDotDot(name) || kindOf(entry, full) != Kind::other)
			continue; // deeper directories are never scanned
		if (!(textsIn(name) & playableTexts))
			continue;
		found.append(name, std::strlen(name) + 1);
		++count;
	}
	closedir(dir);
	return count;
}

void Vovedadav::random_cr()
{
	current = 0;
	silentTracks = 0; // a new list starts a new round
	playList->beginAtomic();
	playList->clearList();
	new eListBoxEntryText(playList, "[go up]", "/..", 0, eString(), 2);

	std::sort(dirs.begin(), dirs.end(), [](const DIR1& a, const DIR1& b) { return sortFilename(a, b); });
	const bool scanSubdirs = !m3uMode && !subdirsScanned;
	const auto byName = [](const CMP3& a, const CMP3& b) { return sortByFilename(a, b); };
	// In name order each folder's records are sorted as they come, which costs
	// far less than one sort of the whole list: the sub-directories' records
	// then only need merging with the top folder's. Those are set aside
	// meanwhile, and usually just follow ("*SUB*" sorts before most names).
	std::vector<CMP3> top;
	if (!randomMode)
	{
		sortRecordsByName(files, 0, files.size());
		if (scanSubdirs)
			top.swap(files);
	}
	// The sub-directories' names are read first, all into one text (folder
	// i's end at foundEnd[i]), so that `files` grows once to its size instead
	// of doubling its way there.
	eString found;
	std::vector<size_t> foundEnd;
	foundEnd.reserve(scanSubdirs ? dirs.size() : 0);
	size_t foundCount = 0;
	eString text = "[DIR] ";
	eString key = "/";
	for (size_t i = 0; i < dirs.size(); ++i)
	{
		text.resize(6);
		text += dirs[i].filename;
		key.resize(1);
		key += dirs[i].filename;
		new eListBoxEntryText(playList, text, key);
		if (!scanSubdirs)
			continue;
		foundCount += dirload(key, found);
		foundEnd.push_back(found.size());
	}
	if (foundCount > 0)
	{
		files.reserve(files.size() + top.size() + foundCount);
		// Records read "*SUB*/name/file": the file's path relative to `path`,
		// marked. One folder's records share all but the file name, so
		// their byte order is that of the names: sorted as names, they are
		// made in order.
		std::vector<std::string_view> names;
		eString record;
		for (size_t i = 0; i < foundEnd.size(); ++i)
		{
			names.clear();
			for (const char* name = found.data() + (i ? foundEnd[i - 1] : 0); name != found.data() + foundEnd[i];
			     name += names.back().size() + 1)
				names.emplace_back(name);
			if (!randomMode)
				sortNames(names);
			record = "*SUB*/";
			record += dirs[i].filename;
			record += '/';
			for (std::string_view name : names)
				files.push_back(CMP3{fileNames.add(record, name)});
		}
		eString().swap(found);
	}

	if (randomMode)
		randomOrder(files);
	else if (scanSubdirs)
	{
		// The folders' blocks follow each other in name order unless a folder
		// name holds a byte below "/" ("a-b" sorts before "a", "*SUB*/a-b/"
		// after "*SUB*/a/").
		if (!std::is_sorted(files.begin(), files.end(), byName))
			sortRecordsByName(files, 0, files.size());
		const auto subEnd = static_cast<std::ptrdiff_t>(files.size());
		const bool follows = files.empty() || top.empty() || byName(files.back(), top.front());
		files.insert(files.end(), std::make_move_iterator(top.begin()), std::make_move_iterator(top.end()));
		std::vector<CMP3>().swap(top); // its room, before the rows take theirs
		if (!follows)
			std::inplace_merge(files.begin(), files.begin() + subEnd, files.end(), byName);
	}

	const eString playKey = fileKey;
	eString row;
	for (const CMP3& file : files)
	{
		// Resized and filled, which costs less than an assign.
		const std::string_view name = file.filename.view();
		row.resize(name.size());
		std::memcpy(row.data(), name.data(), name.size());
		new eListBoxEntryText(playList, row, playKey);
	}

	playList->endAtomic();
	setFocus(playList);
}
