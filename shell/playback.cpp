// Starting, stopping and advancing playback. The end of a track reaches this
// thread as the end of the track's "cat" child, whose closed signal calls catkill.
#include "edebug.h"
#include "shell/cursor.h"
#include "shell/players.h"
#include "shell/vovedadav.h"

namespace
{
const char* const subdirMarker = "*SUB*/";

// Names from playlists may already be complete: absolute, "./x", "a/b" or URLs.
bool usedAsIs(const eString& name)
{
	return (!name.empty() && (name[0] == '/' || name[0] == '.')) || name.find("://") != eString::npos ||
	       (name.size() > 1 && name[1] == '/');
}

bool contains(const eString& text, const char* part)
{
	return text.find(part) != eString::npos;
}
} // namespace

void Vovedadav::play()
{
	if (files.empty())
		return;

	eString name = files[current].filename;
	eString fullPath;
	if (!usedAsIs(name))
		fullPath = path + "/";
	const size_t marker = name.find(subdirMarker);
	if (marker != eString::npos)
		name.erase(0, marker + eString(subdirMarker).size());
	fullPath += name;
	name.upper();

	delete consoleApp;
	consoleApp = nullptr;
	stopCause = 0;
	eString command;
	command.sprintf("/bin/cat /dev/zero");
	consoleApp = new eConsoleAppContainer(command);

	// The child goes to the player that keeps the track: a name such as
	// x.mp3.ogg starts the Vorbis player and hands over to the MPEG player, and
	// the stopped Vorbis thread must not end the track.
	const bool ogg = contains(name, ".OGG");
	const bool mpeg = contains(name, ".MP3") || contains(name, ".M2A") || contains(name, ".MPA");
	trackPlayer = nullptr;
	if (ogg)
	{
		if (mp3Playing())
			CMP3Player::getInstance()->stop();
		if (!mpeg)
			handTrackTo(Vorbisplay::getInstance());
		Vorbisplay::getInstance()->play(fullPath.c_str());
	}
	if (mpeg)
	{
		if (oggPlaying())
			Vorbisplay::getInstance()->stop();
		handTrackTo(CMP3Player::getInstance());
		CMP3Player::getInstance()->play(fullPath.c_str());
	}

	if (infoMode)
		infoAfterStart();
	else
		setFocus(playList);

	consoleApp->appClosed.connect(SigC::slot(*this, &Vovedadav::catkill));
}

void Vovedadav::handTrackTo(PlayerStatus* player)
{
	player->handTrackChild(consoleApp->getPid());
	trackPlayer = player;
}

void Vovedadav::stop()
{
	stopCause = 1;
	// A stop between two tracks also cancels the start of the next one.
	playTimer.stop();
	infoTimer.stop();
	stopPlayers();
	infoMode = false;
	infoList->hide();
	playList->show();
	setFocus(playList);
}

void Vovedadav::catkill(int)
{
	delete consoleApp;
	consoleApp = nullptr;

	const int F = static_cast<int>(files.size());
	if (F == 0)
		return;
	if (stopCause == 0)
	{
		// Tracks that end without a sound, all round the list, would start
		// children for ever: the list holds nothing that can be played.
		silentTracks = trackPlayer && trackPlayer->trackHeard() ? 0 : silentTracks + 1;
		if (silentTracks >= F)
		{
			eDebug("playback halted: none of the %d entries reached the sound device", F);
			silentTracks = 0;
			return;
		}
		current = nextFile(current, F);
		playList->setCurrentIndex(rowOfFile(current, static_cast<int>(dirs.size())));
	}
	if (stopCause != 1)
		playTimer.start(1, true);
}
