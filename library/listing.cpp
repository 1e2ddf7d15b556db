// Scanning a directory into the play list, one level of sub-directories, and
// rebuilding the list's rows from the records.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>

#include "decoder.h"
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

bool contains(const eString& text, const char* part)
{
	return text.find(part) != eString::npos;
}

// The name tests look anywhere in the upper-cased name, not only at its end.
bool playable(const eString& upperName)
{
	return contains(upperName, ".OGG") || contains(upperName, ".MP3") || contains(upperName, ".M2A") ||
	       contains(upperName, ".MPA");
}

// Upper-cases name into a buffer that is reused from entry to entry.
const eString& upperCased(eString& buffer, const char* name)
{
	buffer.assign(name);
	return buffer.upper();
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
		eString upperName;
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
			upperCased(upperName, name);
			if (contains(upperName, ".MVI") && !pictureShown && background == "1")
			{
				// Set first: a picture that fails to show still stops the others.
				pictureShown = true;
				Decoder::displayIFrameFromFile(full.of(name));
			}
			if (contains(upperName, ".M3U") && !m3uMode)
				m3ufound(full.of(name));
			if (m3uMode)
				continue;
			if (playable(upperName))
				files.push_back(CMP3{name});
		}
		closedir(dir);
	}
	random_cr();
}

void Vovedadav::dirload(eString sub)
{
	const eString dirName = path + sub;
	DIR* dir = opendir(dirName.c_str());
	if (!dir)
		return;

	EntryPath full(dirName);
	eString upperName;
	// Records read "*SUB*/name/file": the file's path relative to `path`, marked.
	eString record = "*SUB*" + sub + "/";
	const size_t prefix = record.size();
	while (const dirent* entry = readdir(dir))
	{
		const char* name = entry->d_name;
		if (isDotOrDotDot(name) || kindOf(entry, full) != Kind::other)
			continue; // deeper directories are never scanned
		if (!playable(upperCased(upperName, name)))
			continue;
		record.resize(prefix);
		record += name;
		files.push_back(CMP3{record});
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
		std::sort(files.begin(), files.end(), byName);
	eString text = "[DIR] ";
	eString key = "/";
	for (const DIR1& sub : dirs)
	{
		text.resize(6);
		text += sub.filename;
		key.resize(1);
		key += sub.filename;
		new eListBoxEntryText(playList, text, key);
		if (!scanSubdirs)
			continue;
		const auto begin = static_cast<std::ptrdiff_t>(files.size());
		dirload(key);
		if (!randomMode)
			std::sort(files.begin() + begin, files.end(), byName);
	}

	if (randomMode)
		randomOrder(files);
	else
	{
		// The folders' blocks follow each other in name order unless a folder
		// name holds a byte below "/" ("a-b" sorts before "a", "*SUB*/a-b/"
		// after "*SUB*/a/").
		if (!std::is_sorted(files.begin() + topEnd, files.end(), byName))
			std::sort(files.begin() + topEnd, files.end(), byName);
		std::inplace_merge(files.begin(), files.begin() + topEnd, files.end(), byName);
	}

	const eString playKey = fileKey;
	for (const CMP3& file : files)
		new eListBoxEntryText(playList, file.filename, playKey);

	playList->endAtomic();
	setFocus(playList);
}
