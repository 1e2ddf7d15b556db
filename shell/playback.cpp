// Starting, stopping and advancing playback. The end of a track reaches this
// thread as the end of the track's "cat" child, whose closed signal calls catkill.
#include <unistd.h>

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

	if (contains(name, ".OGG"))
	{
		if (mp3Playing())
			CMP3Player::getInstance()->stop();
		Vorbisplay::getInstance()->play(fullPath.c_str());
	}
	if (contains(name, ".MP3") || contains(name, ".M2A") || contains(name, ".MPA"))
	{
		if (oggPlaying())
			Vorbisplay::getInstance()->stop();
		CMP3Player::getInstance()->play(fullPath.c_str());
	}

	if (infoMode)
	{
		sleep(1);
		infoload();
	}
	else
		setFocus(playList);

	consoleApp->appClosed.connect(SigC::slot(*this, &Vovedadav::catkill));
}

void Vovedadav::stop()
{
	stopCause = 1;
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
		stepToNextFile(*playList, current, F, static_cast<int>(dirs.size()));
	if (stopCause != 1)
		playTimer.start(1, true);
}
