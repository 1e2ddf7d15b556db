// Reading an M3U playlist into records.
#include "library/m3ureader.h"

#include <cstdio>
#include <cstring>

bool readM3U(const char* fileName, std::vector<CMP3>& entries)
{
	FILE* playlist = fopen(fileName, "rt");
	if (!playlist)
		return false;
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
		entries.push_back(CMP3{eString(line, length)});
	}
	fclose(playlist);
	return true;
}
