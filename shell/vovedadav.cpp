// Construction, layout and destruction of the main window.
#include "shell/vovedadav.h"

#include "eskin.h"

// The widgets have to exist before loadconf, which places and captions them. fontSize, compactMode
// and infoMode need their values before it too, because loadconf reads them and the class gives
// them no defaults.
Vovedadav::Vovedadav(eString backgroundSetting)
    : eWindow(0), playTimer(eApp), infoTimer(eApp), nowPlayingTimer(eApp)
{
	fontSize = eSkin::getActive()->queryValue("fontsize", 20);
	compactMode = false;
	infoMode = false;
	background = backgroundSetting;

	playList = new eListBox<eListBoxEntryText>(this, nullptr, 1, eListBoxEntryText::getEntryHeight(), "eListBox");
	infoList = new eListBox<eListBoxEntryText>(this, nullptr, 1, eListBoxEntryText::getEntryHeight(), "eListBox");
	stopButton = new eButton(this, nullptr, 1, "eButton");
	randomButton = new eButton(this, nullptr, 1, "eButton");
	setupButton = new eButton(this, nullptr, 1, "eButton");
	pauseButton = new eButton(this, nullptr, 1, "eButton");

	// The settings are read first: loadconf takes the random button's caption from randomMode, and
	// path has to be set before the list is loaded.
	loadfirstconf();
	loadconf();

	stopButton->selected.connect(SigC::slot(*this, &Vovedadav::stop));
	randomButton->selected.connect(SigC::slot(*this, &Vovedadav::randombt));
	setupButton->selected.connect(SigC::slot(*this, &Vovedadav::setupload));
	pauseButton->selected.connect(SigC::slot(*this, &Vovedadav::pausebt));

	loadplayliste();

	playTimer.timeout.connect(SigC::slot(*this, &Vovedadav::play));
	infoTimer.timeout.connect(SigC::slot(*this, &Vovedadav::infoTick));
	nowPlayingTimer.timeout.connect(SigC::slot(*this, &Vovedadav::showNowPlaying));
}

Vovedadav::~Vovedadav()
{
	dirs.clear();
	// The records go before the store that holds their names.
	files.clear();
	fileNames.clear();
	if (playTimer.isActive())
		playTimer.stop();
	infoTimer.stop();
	nowPlayingTimer.stop();
	// Only reachable with a child left over when the window is torn down without
	// the cancel action; never leave its process behind.
	delete consoleApp;
}

namespace
{
void placeButton(eButton* button, ePoint position, eSize size, const char* colour, const char* caption)
{
	button->move(position);
	button->resize(size);
	button->loadDeco();
	button->setShortcut(colour);
	button->setShortcutPixmap(colour);
	button->setText(caption);
}

// Both lists get the same rectangle, so only one of them may be visible at a time. A client height
// of 310 gives a list 230 high that ends at 240, 20 above the buttons at 260.
void placeList(eListBox<eListBoxEntryText>* list, int clientHeight)
{
	list->move(ePoint(10, 10));
	list->resize(eSize(530, clientHeight - 80));
	list->loadDeco();
	list->setFlags(2);
}
} // namespace

// Can be called again at will, since it only moves and relabels existing widgets. The callers that
// run after construction stop playback first, because current goes back to the first file here.
void Vovedadav::loadconf()
{
	current = 0;
	// Both layouts keep the same bottom edge, as 380 + 150 and 220 + 310 are both 530; switching
	// moves only the top.
	if (compactMode)
	{
		cmove(ePoint(100, 380));
		cresize(eSize(550, 150));
	}
	else
	{
		cmove(ePoint(100, 220));
		cresize(eSize(550, 310));
	}
	setText(" Vovedadav");

	const int H = getClientSize().height();
	placeList(playList, H);
	placeList(infoList, H);
	if (!infoMode)
		infoList->hide();

	const int buttonHeight = fontSize + 10;
	placeButton(stopButton, ePoint(10, H - 50), eSize(100, buttonHeight), "red", "Stop");
	placeButton(randomButton, ePoint(190, H - 50), eSize(140, buttonHeight), "yellow",
	            randomMode ? "Random *" : "Random");
	placeButton(setupButton, ePoint(420, H - 50), eSize(120, buttonHeight), "blue", "Setup");
	// In the room between the random and the setup button, which stay where
	// they are.
	placeButton(pauseButton, ePoint(335, H - 50), eSize(75, buttonHeight), "green", paused ? "Play" : "Pause");

	setFocus(playList);
}
