#pragma once
// The window's view of the two player singletons.
#include "mp3play/mp3play.h"
#include "oggplay/oggplay.h"

inline bool mp3Playing()
{
	return CMP3Player::getInstance()->playing == 1;
}

inline bool oggPlaying()
{
	return Vorbisplay::getInstance()->playing == 1;
}

// Stops whichever player plays; each stop returns once its thread has ended.
// An idle player is stopped too: that joins a thread that ended by itself, so
// no thread is left unjoined when the window closes.
inline void stopPlayers()
{
	CMP3Player::getInstance()->stop();
	Vorbisplay::getInstance()->stop();
}

// Whether `player`'s decoding thread is on a track.
inline bool isPlaying(const TrackRunner* runner)
{
	return runner == CMP3Player::getInstance() ? mp3Playing() : runner == Vorbisplay::getInstance() && oggPlaying();
}
