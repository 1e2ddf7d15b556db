#pragma once
// What plays at the box host's own sound device, for the help line: the
// device (boxhost/sound/pcm, loaded by ALSA into this process) reports its clock
// through boxhost_sound_clock().
#include <string>

namespace boxhost
{
struct SoundStatus
{
	unsigned rate = 0;
	unsigned channels = 0;
	unsigned long long elapsedMs = 0; // sound heard in this opening, by the device's clock
};

// False while the device is closed or has heard nothing yet in this opening.
bool soundPlaying(SoundStatus& status);

// Becomes readable when the text of soundText() would change (a new second,
// rate or channels, the start or the end); soundStatusSeen() clears it.
int soundStatusNotifier();
void soundStatusSeen();

// "▶ 0:12  44.1 kHz stereo"; with ">" for a terminal without Unicode.
std::string soundText(const SoundStatus& status, bool unicode = true);
} // namespace boxhost

// Looked up by the sound device in the running process; rate 0 when the
// opening has ended.
extern "C" void boxhost_sound_clock(unsigned rate, unsigned channels, unsigned long long elapsedMs);
