// The remote control's cursor actions in the main window.
#include "shell/cursor.h"
#include "shell/folderpath.h"
#include "shell/players.h"
#include "shell/vovedadav.h"

namespace
{
const char* const fileKey = "nodir";
const char* const goUpKey = "/..";
} // namespace

int Vovedadav::eventHandler(const eWidgetEvent& event)
{
	if (event.type != eWidgetEvent::evtAction)
		return eWindow::eventHandler(event);

	const eAction* action = event.action;
	if (action == &i_cursorActions->up || action == &i_cursorActions->down)
	{
		if (infoMode)
			return eWindow::eventHandler(event);
		const bool down = action == &i_cursorActions->down;
		if (playbackOn)
			skip(down);
		else if (down)
			playList->goNext(); // browsing moves the cursor only; ok takes its row
		else
			playList->goPrev();
		return 1;
	}

	if (action == &i_cursorActions->left || action == &i_cursorActions->right)
	{
		stop();
		hide();
		compactMode = action == &i_cursorActions->left;
		loadconf();
		show();
		return 1;
	}

	if (action == &i_cursorActions->ok)
	{
		const eListBoxEntryText* entry = playList->getCurrent();
		if (!entry)
			return 1;
		if (entry->getKey() == goUpKey)
		{
			path = parentFolder(path);
			loadplayliste();
		}
		else if (entry->getKey() != fileKey)
		{
			// A directory row's key is "/" and the directory's name.
			path = childFolder(path, entry->getKey().substr(1));
			loadplayliste();
		}
		else if (playbackOn)
		{
			// Opened before the track has its values (just after a start, or
			// in a hand-over), the view fills itself once they come.
			infoMode = !infoMode;
			if (infoMode)
				infoOpen();
			else
				infoload();
		}
		else
		{
			// The highlighted file plays, wherever browsing has left `current`.
			const int index = fileOfRow(playList->getCurrentIndex(), static_cast<int>(dirs.size()),
			                            static_cast<int>(files.size()));
			if (index >= 0)
				current = index;
			silentTracks = 0;
			play();
		}
		return 1;
	}

	if (action == &i_cursorActions->cancel)
	{
		files.clear();
		fileNames.clear();
		dirs.clear();
		playbackOn = false;
		playTimer.stop();
		stopPlayers();
		delete consoleApp;
		consoleApp = nullptr;
		close(0);
		return 1;
	}

	return eWindow::eventHandler(event);
}

// Down or up while playback runs: the track that plays, or the one about to
// start, gives way to its neighbour. The track's child is dropped here, so its
// end starts nothing, and the timer starts the neighbour: however many keys
// come before it fires, each moves one track on and one track plays.
void Vovedadav::skip(bool forward)
{
	const int F = static_cast<int>(files.size());
	stopCause = 2;
	silentTracks = 0;
	if (F > 0)
	{
		current = forward ? nextFile(current, F) : previousFile(current, F);
		playList->setCurrentIndex(rowOfFile(current, static_cast<int>(dirs.size())));
	}
	stopPlayers();
	// The neighbour plays at once, also after a pause.
	setPaused(false);
	delete consoleApp;
	consoleApp = nullptr;
	playTimer.start(1, true);
}
