// Pause on the green key, and the title that says what plays while playback
// runs: "> 1:23 / 3:45  Artist - Title", or "paused" in place of ">". The
// time comes from the sound the player's device has taken, once a second.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "shell/players.h"
#include "shell/vovedadav.h"

namespace
{
const char* const windowTitle = " Vovedadav";

// The Ogg player keeps each comment with its name in front ("TITLE=..."); the
// MPEG player's tag texts are bare. Empty when the text is not that comment.
eString tagValue(const std::string& text, const char* name, bool bare)
{
	if (bare)
		return text;
	const size_t length = std::strlen(name);
	return text.size() > length && strncasecmp(text.c_str(), name, length) == 0 ? eString(text.substr(length))
	                                                                          : eString();
}
} // namespace

void Vovedadav::pausebt()
{
	// While nothing plays the key does nothing; playback that runs between
	// two tracks pauses the next one.
	if (playbackOn)
	{
		setPaused(!paused);
		showNowPlaying();
	}
	setFocus(infoMode ? infoList : playList);
}

void Vovedadav::setPaused(bool on)
{
	paused = on;
	if (trackRunner && isPlaying(trackRunner))
		trackRunner->pause(on);
	pauseButton->setText(on ? "Play" : "Pause");
}

void Vovedadav::showNowPlaying()
{
	eString title = windowTitle;
	if (playbackOn && trackRunner && trackStatus && isPlaying(trackRunner))
	{
		const PlayerTexts t = trackStatus->texts();
		const bool bare = trackStatus == CMP3Player::getInstance();
		const eString song = tagValue(t.title, "TITLE=", bare);
		const eString artist = tagValue(t.artist, "ARTIST=", bare);
		const eString name = song.empty() ? nowPlayingName : artist.empty() ? song : eString(artist + " - " + song);
		const unsigned long seconds = trackStatus->playedSeconds();
		char clock[48];
		std::snprintf(clock, sizeof clock, "  %s %lu:%02lu / ", paused ? "paused" : ">", seconds / 60, seconds % 60);
		title += eString(clock) + t.totalText + "  " + name;
	}
	if (title != getText())
		setText(title);
}

void Vovedadav::stopNowPlaying()
{
	nowPlayingTimer.stop();
	showNowPlaying();
}
