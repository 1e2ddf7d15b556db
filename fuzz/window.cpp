#include "fuzz/window.h"

#include <cstdlib>
#include <string>

Vovedadav& fuzzWindow(MemFile& settingsFile)
{
	const std::string settings = std::string("random=0\nbackground=0\npath=") + settingsFile.path() + "\n";
	settingsFile.fill(reinterpret_cast<const uint8_t*>(settings.data()), settings.size());
	setenv("VOVEDADAV_CONFIG", settingsFile.path(), 1);
	// Lives as long as the process: the fuzzer ends with exit().
	static Vovedadav* window = new Vovedadav("0");
	return *window;
}
