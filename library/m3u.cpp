// M3U playlists: each line that is not a comment or blank becomes an entry.
#include "edebug.h"
#include "library/m3ureader.h"
#include "shell/vovedadav.h"

int Vovedadav::m3ufound(const char* fileName)
{
	// A playlist that cannot be opened hides nothing: the folder's own files
	// stay listed. One that opens replaces whatever the listing had gathered.
	std::vector<CMP3> entries;
	if (!readM3U(fileName, entries))
	{
		eDebug("failed to open m3u.");
		return -1;
	}
	files = std::move(entries);
	m3uMode = true;
	return 0;
}
