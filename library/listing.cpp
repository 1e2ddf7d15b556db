// Scanning a directory into the play list, one level of sub-directories, and
// rebuilding the list's rows from the records.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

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
// its full stops and the three bytes behind each compared with the letters
// taken in either case, the same answer as a search of an upper-cased copy
// (only a-z change there) without making that copy for every name.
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

char upperCase(char c)
{
	return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Whether the bytes at s, upper-cased, begin with the three of text; stops at
// the name's end, where no byte matches.
bool follows(const char* s, const char* text)
{
	return upperCase(s[0]) == text[0] && upperCase(s[1]) == text[1] && upperCase(s[2]) == text[2];
}

unsigned textsIn(const char* name)
{
	unsigned found = 0;
	for (const char* dot = std::strchr(name, '.'); dot; dot = std::strchr(dot + 1, '.'))
	{
		const char* s = dot + 1;
		if (follows(s, "OGG"))
			found |= ogg;
		else if (follows(s, "MP3"))
			found |= mp3;
		else if (follows(s, "M2A"))
			found |= m2a;
		else if (follows(s, "MPA"))
			found |= mpa;
		else if (follows(s, "M3U"))
			found |= m3u;
		else if (follows(s, "MVI"))
			found |= mvi;
	}
	return found;
}
} // namespace

void Vovedadav::loadplayliste()
{
	files.clear();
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
				files.push_back(CMP3{name});
		}
		closedir(dir);
	}
	random_cr();
}

void Vovedadav::dirload(const eString& sub, eString& found)
{
	const eString dirName = path + sub;
	DIR* dir = opendir(dirName.c_str());
	if (!dir)
		return;

	EntryPath full(dirName);
	while (const dirent* entry = readdir(dir))
	{
		const char* name = entry->d_name;
		if (isDotOrDotDot(name) || kindOf(entry, full) != Kind::other)
			continue; // deeper directories are never scanned
		if (!(textsIn(name) & playableTexts))
			continue;
		found.append(name, std::strlen(name) + 1);
	}
	closedir(dir);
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
	// then only need merging with the top folder's.
	const auto topEnd = static_cast<std::ptrdiff_t>(files.size());
	if (!randomMode)
		sortRecordsByName(files, 0, files.size());
	// The sub-directories' names are read first, so that `files` grows once
	// to its size instead of doubling its way there.
	std::vector<eString> found(scanSubdirs ? dirs.size() : 0);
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
		dirload(key, found[i]);
		foundCount += static_cast<size_t>(std::count(found[i].begin(), found[i].end(), '\0'));
	}
	if (foundCount > 0)
	{
		files.reserve(files.size() + foundCount);
		// Records read "*SUB*/name/file": the file's path relative to `path`,
		// marked. One folder's records share all but the file name, so
		// their byte order is that of the names: sorted as names, they are
		// made in order.
		std::vector<const char*> names;
		eString record;
		for (size_t i = 0; i < found.size(); ++i)
		{
			names.clear();
			for (const char* name = found[i].data(); name != found[i].data() + found[i].size();
			     name += std::strlen(name) + 1)
				names.push_back(name);
			if (!randomMode)
				sortNames(names);
			record = "*SUB*/";
			record += dirs[i].filename;
			record += '/';
			const size_t prefix = record.size();
			for (const char* name : names)
			{
				record.resize(prefix);
				record += name;
				files.push_back(CMP3{record});
			}
			eString().swap(found[i]);
		}
	}

	if (randomMode)
		randomOrder(files);
	else
	{
		// The folders' blocks follow each other in name order unless a folder
		// name holds a byte below "/" ("a-b" sorts before "a", "*SUB*/a-b/"
		// after "*SUB*/a/").
		if (!std::is_sorted(files.begin() + topEnd, files.end(), byName))
			sortRecordsByName(files, static_cast<size_t>(topEnd), files.size());
		std::inplace_merge(files.begin(), files.begin() + topEnd, files.end(), byName);
	}

	const eString playKey = fileKey;
	for (const CMP3& file : files)
		new eListBoxEntryText(playList, file.filename, playKey);

	playList->endAtomic();
	setFocus(playList);
}
