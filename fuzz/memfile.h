#pragma once
// A file in memory that holds one fuzz input, for code that opens files by
// name: it reopens as /proc/self/fd/N, a regular file with its own offset.
#include <cstddef>
#include <cstdint>

class MemFile
{
public:
	explicit MemFile(const char* name);
	~MemFile();
	MemFile(const MemFile&) = delete;
	MemFile& operator=(const MemFile&) = delete;

	// Replaces the whole content.
	void fill(const uint8_t* data, size_t size);
	char* path() { return name; }
	int fd() const { return descriptor; }

private:
	int descriptor;
	char name[32];
};

// A descriptor the players take for the sound device: it accepts the OSS
// requests and keeps what is written until the next resetSoundSink().
int soundSink();
void resetSoundSink();
