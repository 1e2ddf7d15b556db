// M3U playlists: each line that is not a comment or blank becomes an entry.
#include "edebug.h"
#include "library/m3ureader.h"
#include "input/printablename.h"
#include "shell/vovedadav.h"

int Vovedadav::m3ufound(const char* fileName)
{
	// A playlist that cannot be opened hides nothing: the folder's own files
	// stay listed. One that opens replaces whatever the listing had gathered.
	// One that is no regular file, or too large, is treated the same and the
	// line says why.
	std::vector<CMP3> entries;
	NameStore names;
	std::string why;
	if (!readM3U(fileName, entries, names, &why))
	{
		if (why.empty())
			eDebug("failed to open m3u.");
		else
			eDebug("failed to open m3u. %s %s; the folder's files are listed", printableName(fileName).c_str(),
			       why.c_str());
		return -1;
	}
	// The list is kept as long as it is shown: without the room its doubling
	// left (up to a third of it).
	entries.shrink_to_fit();
	files = std::move(entries);
	fileNames = std::move(names);
	m3uMode = true;
	return 0;
}
