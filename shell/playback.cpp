// Starting, stopping and advancing playback. The end of a track reaches this
// thread as the end of the track's "cat" child, whose closed signal calls catkill.
#include <chrono>
#include <string>

#include "edebug.h"
#include "shell/cursor.h"
#include "shell/folderpath.h"
#include "shell/players.h"
#include "shell/vovedadav.h"

namespace
{
const char* const subdirMarker = "*SUB*/";

// Names that name their file whatever folder is listed: absolute paths and
// addresses. Everything else, also "./x" and "../a/b" from a playlist, lies
// relative to the listed folder, which holds the playlist.
bool complete(const eString& name)
{
	return (!name.empty() && name[0] == '/') || name.find("://") != eString::npos;
}

bool contains(const eString& text, const char* part)
{
	return text.find(part) != eString::npos;
}

// Whether the track at `fullPath` cannot be opened; then it is reported as
// its player's thread would report it, the MPEG player's after its tags.
bool refused(const eString& fullPath, bool mpeg)
{
	if (TrackRunner::opensAsTrack(fullPath.c_str()))
		return false;
	if (mpeg)
	{
		std::string copy = fullPath;
		CMP3Player::getInstance()->get_id3(&copy[0]);
	}
	TrackRunner::reportUnopened(fullPath.c_str());
	return true;
}
} // namespace

void Vovedadav::play()
{
	// One start per press or end: a start already armed would play it twice.
	playTimer.stop();
	if (files.empty())
	{
		halt();
		return;
	}

	// Entries whose files cannot be opened are reported and passed over here,
	// as their tracks' ends would be, without a child and a thread for each; a
	// batch takes a few milliseconds, and between batches the loop reads keys
	// and redraws, so a round of 100,000 such entries ends in seconds.
	const auto batchEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
	eString name, fullPath;
	bool ogg = false, mpeg = false;
	for (;;)
	{
		name.assign(files[current].filename.view());
		const bool asIs = complete(name);
		const size_t marker = name.find(subdirMarker);
		if (marker != eString::npos)
			name.erase(0, marker + eString(subdirMarker).size());
		fullPath = asIs ? name : childFolder(path, name);
		nowPlayingName = name.substr(name.rfind('/') + 1);
		name.upper();
		ogg = contains(name, ".OGG");
		mpeg = contains(name, ".MP3") || contains(name, ".M2A") || contains(name, ".MPA");
		if (!(ogg || mpeg) || mp3Playing() || oggPlaying() || !refused(fullPath, mpeg))
			break;
		if (!advanceAfter(false))
			return;
		if (std::chrono::steady_clock::now() >= batchEnd)
		{
			playbackOn = true;
			playTimer.start(1, true);
			return;
		}
	}
	playList->setCurrentIndex(rowOfFile(current, static_cast<int>(dirs.size())));

	delete consoleApp;
	consoleApp = nullptr;
	stopCause = 0;
	eString command;
	command.sprintf("/bin/cat /dev/zero");
	consoleApp = new eConsoleAppContainer(command);

	// The child goes to the player that keeps the track: a name such as
	// x.mp3.ogg starts the Vorbis player and hands over to the MPEG player, and
	// the stopped Vorbis thread must not end the track.
	const std::shared_ptr<TrackSource> handed = std::move(handedOn);
	handedOn.reset();
	// An address whose name tells nothing: the MPEG player's thread waits for
	// the answer, so that this thread never waits on the network, and plays
	// it, hands Ogg on to the Vorbis player (catkill), or passes it over.
	if (handed)
		ogg = true;
	else if (!ogg && !mpeg && TrackSource::isAddress(fullPath))
	{
		mpeg = true;
		CMP3Player::getInstance()->playByContent();
	}
	trackRunner = nullptr;
	trackStatus = nullptr;
	bool started = false;
	if (ogg)
	{
		if (mp3Playing())
			CMP3Player::getInstance()->stop();
		if (!mpeg)
			handTrackTo(*Vorbisplay::getInstance(), *Vorbisplay::getInstance());
		if (handed)
			Vorbisplay::getInstance()->handSource(handed);
		started = Vorbisplay::getInstance()->play(fullPath.c_str()) == 1;
	}
	if (mpeg)
	{
		if (oggPlaying())
			Vorbisplay::getInstance()->stop();
		handTrackTo(*CMP3Player::getInstance(), *CMP3Player::getInstance());
		started = CMP3Player::getInstance()->play(fullPath.c_str()) == 1;
	}
	playbackOn = started;

	// A name no player takes, or a thread that could not start: nothing will
	// end this track, so playback halts on it.
	if (!started)
		halt();
	else
	{
		nowPlayingTimer.start(1000, false);
		showNowPlaying();
		if (infoMode)
			infoAfterStart();
		else
			setFocus(playList);
	}

	consoleApp->appClosed.connect(SigC::slot(*this, &Vovedadav::catkill));
}

void Vovedadav::handTrackTo(TrackRunner& runner, const StatusBlock& status)
{
	runner.handTrackChild(consoleApp->getPid());
	if (paused)
		runner.holdNextTrack();
	trackRunner = &runner;
	trackStatus = &status;
}

void Vovedadav::stop()
{
	stopCause = 1;
	playbackOn = false;
	handedOn.reset();
	// A stop between two tracks also cancels the start of the next one.
	playTimer.stop();
	stopPlayers();
	setPaused(false);
	stopNowPlaying();
	showList();
}

void Vovedadav::showList()
{
	infoTimer.stop();
	infoMode = false;
	infoList->hide();
	playList->show();
	setFocus(playList);
}

// Playback stops by itself: the list comes back with the cursor on the entry
// where it stopped, whatever view was shown.
void Vovedadav::halt()
{
	playbackOn = false;
	setPaused(false);
	stopNowPlaying();
	showList();
	if (!files.empty())
		playList->setCurrentIndex(rowOfFile(current, static_cast<int>(dirs.size())));
}

// Tracks that end without a sound, all round the list, would start children
// for ever: the list holds nothing that can be played.
bool Vovedadav::advanceAfter(bool heard)
{
	const int F = static_cast<int>(files.size());
	silentTracks = heard ? 0 : silentTracks + 1;
	if (silentTracks >= F)
	{
		eDebug("playback halted: none of the %d entries reached the sound device", F);
		silentTracks = 0;
		halt();
		return false;
	}
	current = nextFile(current, F);
	playList->setCurrentIndex(rowOfFile(current, static_cast<int>(dirs.size())));
	return true;
}

void Vovedadav::catkill(int)
{
	delete consoleApp;
	consoleApp = nullptr;

	const int F = static_cast<int>(files.size());
	if (F == 0)
	{
		halt();
		return;
	}
	// The track's content was the other player's: the same entry again, on
	// the source already open.
	std::shared_ptr<TrackSource> other = trackRunner ? trackRunner->takeOtherKind() : nullptr;
	if (other && stopCause == 0)
	{
		handedOn = std::move(other);
		playbackOn = true;
		playTimer.start(1, true);
		return;
	}
	if (stopCause == 0)
	{
		if (!advanceAfter(trackRunner && trackRunner->trackHeard()))
			return;
	}
	if (stopCause != 1)
	{
		playbackOn = true;
		playTimer.start(1, true);
	}
}
