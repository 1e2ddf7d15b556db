#pragma once
// The least work a player can do per file: the decoding libraries' own loops
// writing the same PCM to the same sink.
#include <cstdio>

// libmad: refill with guard bytes, decode, synthesise, convert to big-endian
// 16-bit stereo, write 4088-byte blocks.
void madFloor(FILE* file, int sink);
// Tremor: ov_read into a 4096-byte buffer and write it.
void tremorFloor(FILE* file, int sink);
