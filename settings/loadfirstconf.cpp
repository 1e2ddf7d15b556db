// Start directory and shuffle mode from the settings file.
#include <cstdio>

#include "einfo.h"
#include "settings/configfile.h"
#include "shell/vovedadav.h"

void Vovedadav::loadfirstconf()
{
	randomMode = false;
	eString randomValue;
	path = "/";

	// The open only tells whether the file exists; getInfo reads the values.
	const char* file = configFile();
	FILE* settings = fopen(file, "r");
	if (!settings)
		return;
	path = getInfo(file, "path");
	randomValue = getInfo(file, "random");
	fclose(settings);

	// Only the exact text "1" means on.
	if (randomValue == "1")
		randomMode = true;
}
