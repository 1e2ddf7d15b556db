#pragma once
// The course of a track's decoding thread, which both players share: the
// thread itself, the sound device, the track's source and the child process
// that stands for the track. The GUI thread starts, stops and joins it; the
// decoding thread runs runTrack().
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "input/tracksource.h"
#include "player/statusblock.h"
#include "player/trackend.h"

class TrackRunner
{
public:
	const char* sourceName = "";
	std::atomic<bool> running{false};
	pthread_t thread{};
	long fileSize = 0;

	// `status` is the block whose texts a new track resets; `kind` is what
	// the player decodes; `labelled`: its tag texts carry their labels.
	TrackRunner(StatusBlock& status, ContentKind kind, bool labelled)
	    : status(status), ownKind(kind), textsLabelled(labelled)
	{
	}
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

	// The next play() takes this source, already open, instead of opening
	// its path (GUI thread).
	void handSource(std::shared_ptr<TrackSource> next);
	// The next play() plays an address only when its content is what this
	// player decodes; other audio is handed on (takeOtherKind), anything else
	// is passed over (GUI thread).
	void playByContent();
	// The source of the last track when its content was the other player's,
	// or null (GUI thread, once the track has ended its child).
	std::shared_ptr<TrackSource> takeOtherKind();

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

	// A second source over the track's file, for a reader that goes ahead of
	// the decoder's; null for a track that is no file (an address).
	// It is stopped with the track's own.
	std::shared_ptr<TrackSource> sourceAgain();

	// Stops the track's source and joins the thread of the last track, if it
	// has not been joined yet: a read that hangs holds neither.
	void joinThread();
	// The part of play() after the previous thread has been joined: resets the
	// texts, keeps a copy of the path and starts `body` on it. A thread that
	// cannot be created leaves the player idle.
	int startThread(const char* fullPath, std::atomic<int>& playing, void* (*body)(void*));

	// The course of a track's thread up to the decoder's return: device, tags,
	// source, decoder, end of track. `readTags` gets the source; `decode` gets
	// a stream over it and the device; when `decoderCloses` the decoder has
	// closed the stream itself.
	template <class ReadTags, class Decode>
	void runTrack(char* path, ReadTags readTags, Decode decode, bool decoderCloses);

private:
	// Opens the sound device, or reports it and gives -1.
	static int openDevice();
	// Closes the device; a track `cut` short drops the sound still queued.
	static void closeDevice(int dsp, bool cut);
	// Waits for the source's open and measures the track; a source that
	// cannot be opened (a file that is no regular file, or larger than
	// fileSize holds, an address that fails) ends the track. A source of no
	// length is live, and counts as the longest file.
	FILE* openTrack(const char* path, TrackSource& input);
	// For a track played by its content: whether this player takes it. Audio
	// of the other player's is handed on, anything else passed over; both
	// end the track.
	bool takesContent(const char* path, const std::shared_ptr<TrackSource>& input);
	// Shows a station's texts in the status block.
	void showStreamTexts(const StreamTexts& texts);

	// Holds the decoding thread while paused and the track is not stopped;
	// true when a stop ended the hold.
	bool holdWhilePaused();
	// Ends the track's child, once the track is not paused.
	void endTrack();

	StatusBlock& status;
	const ContentKind ownKind;
	const bool textsLabelled;
	std::string path;
	std::shared_ptr<TrackSource> source;     // GUI thread; read by the track's thread at its start
	std::shared_ptr<TrackSource> nextSource; // GUI thread only
	std::mutex aheadLock;
	std::shared_ptr<TrackSource> ahead; // under aheadLock: the track's second source
	bool byContent = false;                  // like source
	bool nextByContent = false;              // GUI thread only
	std::mutex otherKindLock;
	std::shared_ptr<TrackSource> otherKind; // under otherKindLock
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
	const std::shared_ptr<TrackSource> input = source;
	const int dsp = openDevice();
	if (dsp < 0)
	{
		input->stop();
		return;
	}
	if (byContent && !takesContent(path, input))
	{
		closeDevice(dsp, true);
		return;
	}
	input->onTexts([this](const StreamTexts& texts) { showStreamTexts(texts); });
	readTags(*input);
	bool cut = true;
	if (FILE* file = openTrack(path, *input))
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
	input->stop();
	closeDevice(dsp, cut);
}
