#pragma once
// The Ogg Vorbis player: Tremor decodes in integer arithmetic.
#include <atomic>
#include <cstdio>

#include "player/statusblock.h"
#include "player/trackrunner.h"

class Vorbisplay : public StatusBlock, public TrackRunner
{
public:
	std::atomic<int> stopped{0};
	std::atomic<int> playing{0};

	static Vorbisplay* getInstance();
	int play(const char* fullPath);
	void stop();
	void init();
	static void* PlayThread(void* arg);

	int OggAudioDecoder(FILE* file, int dsp);

private:
	Vorbisplay();
	// Shows the stream values and sets the device up for them.
	void setUpStream(int dsp, long bitrate, int channels, long rate);
	static Vorbisplay* instance;
};
