// Random mode: the shuffle button.
#include "shell/vovedadav.h"

void Vovedadav::randombt()
{
	stop();
	randomMode = !randomMode;
	randomButton->setText(randomMode ? "Random *" : "Random");
	// The records of the sub-directories are already in files; only reorder.
	subdirsScanned = true;
	random_cr();
}
