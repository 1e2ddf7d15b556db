#pragma once
// What both players share: the status block the GUI reads, the lock that keeps
// its texts whole while the decoding thread rewrites them, and the course of a
// track's decoding thread.
#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>

#include "player/trackend.h"

// Seconds of `bytes` at `bitsPerSecond`, in integer arithmetic; 0 without a
// usable rate or size.
unsigned long long estimateSeconds(long long bytes, long long bitsPerSecond);

// Opens `path` for reading without waiting on a FIFO or device: only a regular
// file is opened (then in blocking mode); otherwise -1 with errno set.
int openRegularFile(const char* path);
// What a node that is not a regular file is ("a FIFO", "a device", ...), for
// the reason given to the user.
const char* nodeKind(unsigned int mode);

// A consistent copy of a player's texts for the information view.
struct PlayerTexts
{
	std::string infoText, totalText, title, artist, date, album, genre;
	bool lengthFinal = true; // totalText will not change any more in this track
};

class PlayerStatus
{
public:
	const char* sourceName = "";
	std::atomic<bool> running{false};
	pthread_t thread{};
	char infoText[100] = "";
	char totalText[11] = "";
	char title[100] = "";
	char artist[100] = "";
	char date[100] = "";
	char album[100] = "";
	char genre[100] = "";
	long fileSize = 0;

	PlayerStatus() = default;
	PlayerStatus(const PlayerStatus&) = delete;
	PlayerStatus& operator=(const PlayerStatus&) = delete;

	PlayerTexts texts() const;

	// Writes `text` into one of the texts above, cut to fit at a UTF-8
	// character boundary, under the text lock.
	template <size_t N>
	void setText(char (&field)[N], const char* text)
	{
		setText(field, N, text);
	}

	// Writes `totalText`: minutes and two-digit seconds; not `final` while it
	// is an estimate that a count will replace.
	void setLength(unsigned long long seconds, bool final = true);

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
	void setText(char* field, size_t size, const char* text);
	// Opens the sound device, or reports it and gives -1.
	static int openDevice();
	// Closes the device; a track `cut` short drops the sound still queued.
	static void closeDevice(int dsp, bool cut);
	// Opens and measures the track; a file that cannot be opened, or is no
	// regular file, ends the track.
	FILE* openTrack(const char* path);

	mutable std::mutex textLock;
	bool lengthFinal = false; // under textLock
	std::string path;
	bool joinable = false;
	TrackChild nextChild;  // GUI thread only
	TrackChild trackChild; // set before the thread starts, dropped once it is joined
	std::atomic<bool> heard{false};
};

template <class ReadTags, class Decode>
void PlayerStatus::runTrack(char* path, ReadTags readTags, Decode decode, bool decoderCloses)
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
