#include "settings/setupdialog.h"
#include "shell/vovedadav.h"

// Runs the setup dialog; whatever the user did there, the directory and shuffle
// mode are then read back from the settings file and the list is rebuilt.
void Vovedadav::setupload()
{
	stop();
	hide();
	setup dialog(fontSize, path, randomMode, background);
	dialog.show();
	dialog.exec();
	dialog.hide();
	loadfirstconf();
	loadconf();
	loadplayliste();
	show();
}
