#pragma once
// Sound for the plug-in: it opens the box's OSS device "/dev/sound/dsp", which
// alsa-oss's wrapper (libaoss.so, preloaded) turns into ALSA's default device.
// With --audio-out, --realtime, or when no sound card opens, that device is
// the box host's own (boxhost/sound/pcm, found beside the host): it saves every byte
// it takes with --audio-out (FILE for the first opening, then FILE.0001,
// FILE.0002, ... skipping names that exist) and takes them at a sound card's
// pace with --realtime or without a card.
#include <string>

namespace boxhost
{
// Checks the --audio-out FILE and makes it absolute; false with a message if it
// cannot be written, or is neither a regular file nor a character device.
bool checkAudioOut(std::string& file, std::string& error);

// The preload must be there from the start of the process, so the host runs
// itself once more with it. Returns only in the re-run host (after putting the
// user's environment back for the plug-in and its children), when LD_PRELOAD
// named the wrapper from the start (no re-run: for valgrind), or when there is
// no wrapper to preload. True when there is no sound card, so the sound is
// played silently. Exits with status 2 when the host's own sound device is
// needed and missing.
bool runWithSoundWrapper(char** argv, const std::string& audioOut, bool realtime);
} // namespace boxhost
