#pragma once
// The plug-in's main window, made once for a fuzz target's whole run. Its
// settings file is `settingsFile`; the music folder it names is no folder, so
// the window lists nothing.
#include "fuzz/memfile.h"
#include "shell/vovedadav.h"

Vovedadav& fuzzWindow(MemFile& settingsFile);
