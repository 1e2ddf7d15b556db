#pragma once
// The end of a track reaches the GUI as the end of the "cat" child it started
// beside the track.

// Ends, with SIGKILL by process id, every child process of this process whose
// name is "cat"; other processes are left alone.
void endTrack();
