/*
 * Returns what follows key= on the first matching line of a file; a null argument, unreadable file
 * or absent key gives an empty string.
 */
#include "einfo.h"

#include <fstream>

eString getInfo(const char* file, const char* key)
{
	if (!file || !key)
		return eString();
	std::ifstream in(file, std::ios::binary);
	const std::string prefix = std::string(key) + "=";
	std::string line;
	while (std::getline(in, line))
	{
		if (line.compare(0, prefix.size(), prefix) != 0)
			continue;
		line.erase(0, prefix.size());
		if (!line.empty() && line.back() == '\r')
			line.pop_back();
		return eString(std::move(line));
	}
	return eString();
}
