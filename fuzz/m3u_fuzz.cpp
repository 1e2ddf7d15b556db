// The M3U reader of the main window on a playlist holding the input.
#include "fuzz/window.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static MemFile settings("settings");
	static Vovedadav& window = fuzzWindow(settings);
	static MemFile playlist("list.m3u");
	playlist.fill(data, size);
	window.m3ufound(playlist.path());
	return 0;
}
