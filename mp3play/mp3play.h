#pragma once
// The MPEG audio player: libmad decodes, libid3tag reads the tags.
#include <mad.h>
// A missing -I in a cross build silently takes this machine's mad.h.
static_assert(SIZEOF_LONG == sizeof(long), "mad.h was made for another machine");

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "mp3play/pcmpairs.h"
#include "mp3play/streamvalues.h"
#include "player/statusblock.h"
#include "player/trackrunner.h"

class FrameCount;

class CMP3Player : public StatusBlock, public TrackRunner
{
public:
	int mode = 0;
	unsigned long bitrate = 0;
	unsigned int samplerate = 0;
	std::atomic<int> playing{0};

	// What the length is measured from: the frames counted from their headers
	// once the count is complete (-1 before), else the seconds a Xing/Info or
	// VBRI header gives (-1: none, or one that disagrees with the file), else
	// the bytes of audio at `bitrate`.
	long countedSeconds = -1;
	long headerSeconds = -1;
	long audioBytes = 0;

	// Bytes per device write: 1022 stereo pairs, the block size the box's
	// driver takes best.
	static constexpr size_t outputSize = 4088;

	static CMP3Player* getInstance();
	int play(const char* fullPath);
	void stop();
	void init();
	static void* PlayThread(void* arg);

	// The tag texts of the file at `path`, or of a track's source.
	void get_id3(char* path);
	void get_id3(TrackSource& input);
	int MpegAudioDecoder(FILE* file, int dsp);
	int SetDSP(int dsp, mad_header* header);
	void CreateInfo();
	// The length of the track in seconds, in integer arithmetic.
	unsigned long long lengthSeconds() const;

private:
	CMP3Player();
	static CMP3Player* instance;

	// What the texts show, as CreateInfo last wrote them.
	struct Shown
	{
		int mode;
		unsigned long kbs;
		unsigned int samplerate;
		unsigned long long seconds;
		bool counted;
	};
	Shown shown{};
	bool shownValid = false;

	// Takes the stream's first frame, at file offset `offset`, in a file whose
	// audio ends at `tagsAt` at the latest: measures the track, and tells
	// whether the frame is an Info header frame, which is not played.
	bool measureTrack(const mad_stream& stream, const mad_header& header, long offset, long tagsAt, FILE* file);
	// Counts a few hundred more frames; once the count is complete it is the
	// length shown.
	void countFrames(FrameCount& count);
	// Fills the tag texts from the tags of `file`.
	void showTags(FILE* file);
	// Follows a change of sample rate or channel count: the samples of the
	// old rate go out first, then the device is set up for the new one. False
	// (status 1) when the sample rate cannot be set; a failed write sets
	// status 2.
	bool followChange(int dsp, mad_header* header, unsigned char* output, size_t& filled, int& status);
	// Writes a full block or the final rest; false (and a message) when the
	// device takes less.
	bool writeBlock(int dsp, const unsigned char* data, size_t length);
};
