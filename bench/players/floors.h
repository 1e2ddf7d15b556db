#pragma once
// The least work a player can do per file: bare loops of the decoding
// libraries that read with fread, decode, convert and hand the PCM to the
// sink, nothing else.
#include <cstdio>

// libmad: refill (zeros after the file's last byte), decode, synthesise,
// convert to 16-bit stereo in the machine's order, one write per frame.
void madFloor(FILE* file, int sink);
// Tremor: ov_read into a 4096-byte buffer and write it.
void tremorFloor(FILE* file, int sink);
