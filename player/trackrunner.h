#pragma once
// The course of a track's decoding thread, which both players share: the
// thread itself, the sound device, the track's file and the child process
// that stands for the track. The GUI thread starts, stops and joins it; the
// decoding thread runs runTrack().
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "player/statusblock.h"
#include "player/trackend.h"

class TrackRunner
{
public:
	const char* sourceName = "";
	std::atomic<bool> running{false};
	pthread_t thread{};
	long fileSize = 0;

	// `status` is the block whose texts a new track resets.
	explicit TrackRunner(StatusBlock& status) : status(status) {}
	TrackRunner(const TrackRunner&) = delete;
	TrackRunner& operator=(const TrackRunner&) = delete;

	// Sends one OSS request (`value` may be null) and prints `failure` when the
	// device refuses it.
	static bool dspRequest(int dsp, unsigned long request, int* value, const char* failure);

	// The child process that stands for the track the next play() starts: that
	// track's thread ends it, and no other, when the track is over. A track
	// started without one ends no child.
	void handTrackChild(pid_t pid);
	// Whether the last track delivered any sound to the device; read once its
	// thread has ended the track's child.
	bool trackHeard() const { return heard; }

protected:
	// Set by stop(): the track is cut off rather than played to its end.
	std::atomic<bool> stopAsked{false};

	// Joins the thread of the last track, if it has not been joined yet.
	void joinThread();
	// The part of play() after the previous thread has been joined: resets the
	// texts, keeps a copy of the path and starts `body` on it. A thread that
	// cannot be created leaves the player idle.
	int startThread(const char* fullPath, std::atomic<int>& playing, void* (*body)(void*));

	// The course of a track's thread up to the decoder's return: device, tags,
	// file, decoder, end of track. `decode` gets the open file and device; when
	// `decoderCloses` the decoder has closed the file itself.
	template <class ReadTags, class Decode>
	void runTrack(char* path, ReadTags readTags, Decode decode, bool decoderCloses);

private:
	// Opens the sound device, or reports it and gives -1.
	static int openDevice();
	// Closes the device; a track `cut` short drops the sound still queued.
	static void closeDevice(int dsp, bool cut);
	// Opens and measures the track; a file that cannot be opened, is no
	// regular file or is larger than fileSize holds ends the track.
	FILE* openTrack(const char* path);

	StatusBlock& status;
	std::string path;
	bool joinable = false;
	TrackChild nextChild;  // GUI thread only
	TrackChild trackChild; // set before the thread starts, dropped once it is joined
	std::atomic<bool> heard{false};
};

template <class ReadTags, class Decode>
void TrackRunner::runTrack(char* path, ReadTags readTags, Decode decode, bool decoderCloses)
{
	const int dsp = openDevice();
	if (dsp < 0)
		return;
	readTags(path);
	bool cut = true;
	if (FILE* file = openTrack(path))
	{
		soundReset();
		const int result = decode(file, dsp);
		heard = soundDelivered();
		// Only a stop before the decoder's end cuts the track short: the
		// next track's play() may come as soon as the track has ended.
		cut = stopAsked;
		trackChild.end();
		if (result > 0)
			std::fprintf(stderr, "Error %d occured during decoding.\n", result);
		if (!decoderCloses)
			std::fclose(file);
	}
	closeDevice(dsp, cut);
}
