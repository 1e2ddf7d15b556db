#pragma once
// What a player tells the window: the texts the information view shows, kept
// whole by a lock while the decoding thread rewrites them, and read by the
// GUI thread only as a consistent copy.
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>

// Seconds of `bytes` at `bitsPerSecond`, in integer arithmetic; 0 without a
// usable rate or size.
unsigned long long estimateSeconds(long long bytes, long long bitsPerSecond);

// A consistent copy of a player's texts for the information view.
struct PlayerTexts
{
	std::string infoText, totalText, title, artist, date, album, genre;
	bool lengthFinal = true; // totalText will not change any more in this track
};

class StatusBlock
{
public:
	char infoText[100] = "";
	char totalText[11] = "";
	char title[100] = "";
	char artist[100] = "";
	char date[100] = "";
	char album[100] = "";
	char genre[100] = "";

	StatusBlock() = default;
	StatusBlock(const StatusBlock&) = delete;
	StatusBlock& operator=(const StatusBlock&) = delete;

	PlayerTexts texts() const;

	// Writes `text` into one of the texts above, cut to fit at a UTF-8
	// character boundary, under the text lock.
	template <size_t N>
	void setText(char (&field)[N], const char* text)
	{
		setText(field, N, text);
	}

	// Writes `totalText`: minutes and two-digit seconds; not `final` while it
	// is an estimate that a count will replace. While the track is live,
	// "live" stays in its place.
	void setLength(unsigned long long seconds, bool final = true);
	// Marks the track as a live stream, which has no length, or clears the mark.
	void setLive(bool live);

	// The time of the sound the device has taken in this track, in whole
	// seconds; any thread.
	unsigned long playedSeconds() const { return playedMs / 1000; }
	unsigned long playedMilliseconds() const { return playedMs; }
	void setPlayed(unsigned long milliseconds) { playedMs = milliseconds; }

private:
	void setText(char* field, size_t size, const char* text);

	mutable std::mutex textLock;
	bool lengthFinal = false; // under textLock
	bool live = false;        // under textLock
	std::atomic<unsigned long> playedMs{0};
};
