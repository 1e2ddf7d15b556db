// M3U playlists: each line that is not a comment or blank becomes an entry.
#include <cstdio>
#include <cstring>

#include "edebug.h"
#include "shell/vovedadav.h"

int Vovedadav::m3ufound(const char* fileName)
{
	// A playlist that cannot be opened hides nothing: the folder's own files
	// stay listed. One that opens replaces whatever the listing had gathered.
	FILE* playlist = fopen(fileName, "rt");
	if (!playlist)
	{
		eDebug("failed to open m3u.");
		return -1;
	}
	files.clear();
	// Longer lines come in pieces of 255 bytes, each taken as a line.
	char line[256];
	while (fgets(line, sizeof line, playlist))
	{
		if (line[0] == '#')
			continue;
		size_t length = strlen(line);
		if (length > 0 && line[length - 1] == '\n')
			--length;
		if (length > 0 && line[length - 1] == '\r')
			--length;
		if (length == 0)
			continue;
		files.push_back(CMP3{eString(line, length)});
	}
	m3uMode = true;
	fclose(playlist);
	return 0;
}
