// The remote control's cursor actions in the main window.
#include "shell/cursor.h"
#include "shell/players.h"
#include "shell/vovedadav.h"

namespace
{
const char* const fileKey = "nodir";

bool onFileEntry(eListBox<eListBoxEntryText>* list)
{
	const eListBoxEntryText* entry = list->getCurrent();
	return entry && entry->getKey() == fileKey;
}
} // namespace

int Vovedadav::eventHandler(const eWidgetEvent& event)
{
	if (event.type != eWidgetEvent::evtAction)
		return eWindow::eventHandler(event);

	const eAction* action = event.action;
	const int F = static_cast<int>(files.size());
	const int D = static_cast<int>(dirs.size());

	if (action == &i_cursorActions->up || action == &i_cursorActions->down)
	{
		if (infoMode)
			return eWindow::eventHandler(event);
		const bool down = action == &i_cursorActions->down;
		if (anyPlaying())
		{
			// Skip: the thread's end reaches catkill, which plays files[current].
			stopCause = 2;
			if (down)
				stepToNextFile(*playList, current, F, D);
			else
				stepToPreviousFile(*playList, current, F, D);
			stopPlayers();
		}
		else
		{
			// Browse: current follows the cursor only off a file entry.
			if (onFileEntry(playList))
			{
				if (down)
					current = current == F - 1 ? 0 : current + 1;
				else
					current = current == 0 ? F - 1 : current - 1;
			}
			if (down)
				playList->goNext();
			else
				playList->goPrev();
		}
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
		if (entry->getKey() != fileKey)
		{
			// "[go up]" adds "/..", a directory "/name"; the file system resolves it.
			path += entry->getKey();
			loadplayliste();
		}
		else if (anyPlaying())
		{
			infoMode = !infoMode;
			infoload();
		}
		else
			play();
		return 1;
	}

	if (action == &i_cursorActions->cancel)
	{
		files.clear();
		dirs.clear();
		stopPlayers();
		delete consoleApp;
		consoleApp = nullptr;
		close(0);
		return 1;
	}

	return eWindow::eventHandler(event);
}
