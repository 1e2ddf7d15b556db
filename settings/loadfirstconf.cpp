// Start directory and shuffle mode from the settings file.
#include "einfo.h"
#include "settings/configfile.h"
#include "shell/vovedadav.h"

void Vovedadav::loadfirstconf()
{
	randomMode = false;
	eString randomValue;
	path = "/";

	// The check only tells whether there is a file to read; getInfo reads the
	// values.
	const char* file = configFile();
	if (!configFileReadable(file))
		return;
	path = getInfo(file, "path");
	randomValue = getInfo(file, "random");

	// Only the exact text "1" means on.
	if (randomValue == "1")
		randomMode = true;
}
