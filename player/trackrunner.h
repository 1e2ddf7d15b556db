#pragma once
// The course of a track's decoding thread, which both players share: the
// thread itself, the sound device, the track's file and the child process
// that stands for the track. The GUI thread starts, stops and joins it; the
// decoding thread runs runTrack().
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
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
	// For the GUI thread while no track plays: whether the track at `path`
	// opens, and the report a track's thread gives when it does not.
	static bool opensAsTrack(const char* path);
	static void reportUnopened(const char* path);

	// Pause, GUI thread: the decoding thread holds before its next write to
	// the device, and before it ends the track, until resumed or stopped. The
	// device plays out what it holds and stays open. stop() lets go of a
	// paused track and leaves the player unpaused.
	void pause(bool on);
	// The track the next play() starts holds before its first sound.
	void holdNextTrack() { holdNext = true; }

protected:
	// Set by stop(): the track is cut off rather than played to its end.
	std::atomic<bool> stopAsked{false};

	// The decoding thread's write to the device: waits while paused (not once
	// stopped), then writes and counts the bytes taken.
	ssize_t deliver(int dsp, const void* data, size_t length);
	// The decoding thread has set the device up for this sound: the bytes
	// taken from now on count at this pace.
	void soundFormat(unsigned long rate, unsigned channels);
	// Wakes a thread held by a pause; stop() calls it once stopAsked is set.
	void letGo();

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

	// Holds the decoding thread while paused and the track is not stopped;
	// true when a stop ended the hold.
	bool holdWhilePaused();
	// Ends the track's child, once the track is not paused.
	void endTrack();

	StatusBlock& status;
	std::string path;
	bool joinable = false;
	TrackChild nextChild;  // GUI thread only
	TrackChild trackChild; // set before the thread starts, dropped once it is joined
	std::atomic<bool> heard{false};

	std::mutex pauseLock;
	std::condition_variable resumed;
	std::atomic<bool> pauseOn{false};
	bool holdNext = false; // GUI thread only
	// The time played (the status block's) is counted by the decoding thread
	// alone: the bytes taken since the last change of format at its bytes per
	// second, after the milliseconds played before it.
	unsigned long msBefore = 0;
	unsigned long long bytesSince = 0;
	unsigned long bytesPerSecond = 0;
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
		endTrack();
		if (result > 0)
			std::fprintf(stderr, "Error %d occured during decoding.\n", result);
		if (!decoderCloses)
			std::fclose(file);
	}
	closeDevice(dsp, cut);
}
