#pragma once
// The TV decoder: the parameter block the host applies with Set(), and the
// still-picture display.
#include <cstdint>

struct decoderParameters
{
	uint32_t vpid;   // word 0: video stream shown
	uint32_t apid;   // word 1: audio stream played
	uint32_t pcrpid; // word 2
	uint32_t tpid;   // word 3
};

class Decoder
{
public:
	static decoderParameters parms;
	static int Set();
	// Shows an MPEG-2 I-frame (.mvi) as the TV picture; 0 on success, -1 on failure.
	static int displayIFrameFromFile(const char* filename);
};
