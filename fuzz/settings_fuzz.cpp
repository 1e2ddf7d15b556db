// The plug-in's settings reading on a settings file holding the input: the
// background setting read at the start, then the folder and the shuffle mode.
#include "einfo.h"
#include "fuzz/window.h"
#include "settings/configfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static MemFile settings("settings");
	static Vovedadav& window = fuzzWindow(settings);
	settings.fill(data, size);
	getInfo(configFile(), "background");
	window.loadfirstconf();
	return 0;
}
