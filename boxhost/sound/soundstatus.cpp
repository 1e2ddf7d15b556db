/*
 * Holds the latest report of the sound clock and turns it into text. boxhost_sound_clock() stores
 * each report and signals an eventfd, but only if the shown text would differ. One mutex guards
 * the status and the descriptor. A reader should call soundStatusSeen() before it copies the
 * status with soundPlaying(): a report that lands between a copy and a later clear would lose its
 * signal.
 */
#include "sound/soundstatus.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <mutex>

namespace
{
std::mutex statusMutex;
boxhost::SoundStatus current;
// Stays -1 until soundStatusNotifier() is first called; reports before that are stored without a
// signal.
int notifier = -1;

// The parts of the status the text shows.
bool sameText(const boxhost::SoundStatus& a, const boxhost::SoundStatus& b)
{
	// Whole seconds only: 12000 and 12999 ms both show 0:12, so moving between them wakes nobody.
	return a.rate == b.rate && a.channels == b.channels && a.elapsedMs / 1000 == b.elapsedMs / 1000;
}

std::string rateText(unsigned rate)
{
	// 44100 -> "44.1", 11025 -> "11.025", 8000 -> "8"
	std::string text = std::to_string(rate / 1000);
	if (const unsigned rest = rate % 1000)
	{
		char fraction[8];
		std::snprintf(fraction, sizeof fraction, ".%03u", rest);
		std::string digits = fraction;
		// The rest is not zero, so a digit always stays after the point: 100 gives ".100", then
		// ".1".
		digits.erase(digits.find_last_not_of('0') + 1);
		text += digits;
	}
	return text + " kHz";
}
} // namespace

bool boxhost::soundPlaying(SoundStatus& status)
{
	std::lock_guard<std::mutex> lock(statusMutex);
	status = current;
	return current.rate != 0;
}

int boxhost::soundStatusNotifier()
{
	std::lock_guard<std::mutex> lock(statusMutex);
	// If eventfd() fails, the value stays negative and the next call tries again.
	if (notifier < 0)
		notifier = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
	return notifier;
}

void boxhost::soundStatusSeen()
{
	std::lock_guard<std::mutex> lock(statusMutex);
	uint64_t count = 0;
	// One read takes the whole count and resets it, however many signals came. The descriptor does
	// not block, so a read at zero returns at once instead of hanging with the mutex held.
	if (notifier >= 0)
		(void)!read(notifier, &count, sizeof count);
}

std::string boxhost::soundText(const SoundStatus& status, bool unicode)
{
	const unsigned long long seconds = status.elapsedMs / 1000;
	char clock[32];
	// 75 seconds give "1:15", 3725 give "1:02:05".
	if (seconds >= 3600)
		std::snprintf(clock, sizeof clock, "%llu:%02llu:%02llu", seconds / 3600, seconds / 60 % 60, seconds % 60);
	else
		std::snprintf(clock, sizeof clock, "%llu:%02llu", seconds / 60, seconds % 60);
	const std::string channels = status.channels == 1   ? "mono"
	                             : status.channels == 2 ? "stereo"
	                                                    : std::to_string(status.channels) + " channels";
	return std::string(unicode ? "\u25b6 " : "> ") + clock + "  " + rateText(status.rate) + " " + channels;
}

void boxhost_sound_clock(unsigned rate, unsigned channels, unsigned long long elapsedMs)
{
	std::lock_guard<std::mutex> lock(statusMutex);
	// With rate 0 the time is dropped, so a leftover time cannot count as a change of text.
	const boxhost::SoundStatus next{rate, channels, rate ? elapsedMs : 0};
	const bool changed = !sameText(current, next);
	current = next;
	if (changed && notifier >= 0)
	{
		const uint64_t one = 1;
		(void)!write(notifier, &one, sizeof one);
	}
}
