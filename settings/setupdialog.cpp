/*
 * Builds a form filled from the values its caller passes in, and writes the user's choices to the
 * settings file on save. The choices live only in the input widgets until saveconf reads them, so
 * leaving without saving changes nothing on disk. The caller gets no values back: once exec
 * returns, it has to read the file again to see what was saved.
 */
#include "settings/setupdialog.h"

#include <string>

#include "emessagebox.h"
#include "settings/configfile.h"

setup::setup(int fontSize, eString path, bool random, eString background) : eWindow(0)
{
	cmove(ePoint(170, 180));
	cresize(eSize(330, 220));
	setText(" Setup");

	// Row height follows the font: size 20 gives 30. The rows at 10, 50 and 90 start 40 apart, so
	// font sizes up to 30 keep them from overlapping.
	const int S = fontSize + 10;
	const int W = getClientSize().width();
	// Read after cresize, since the buttons and the status bar are placed upwards from the bottom
	// edge.
	const int H = getClientSize().height();

	eLabel* label = new eLabel(this, 0, 0, "eLabel");
	label->move(ePoint(10, 10));
	label->resize(eSize(60, S));
	label->setText("Path:");

	pathInput = new eTextInputField(this, nullptr, nullptr, "eNumber");
	pathInput->move(ePoint(65, 10));
	pathInput->resize(eSize(255, S));
	// The field shows 50 characters at a time; a longer path scrolls, never cut.
	pathInput->setVisibleChars(50);
	pathInput->setText(path);
	pathInput->setHelpText("Press OK to edit");
	pathInput->setEditHelpText("Entering Path (Yellow a>A)");
	pathInput->loadDeco();

	randomCheck = new eCheckbox(this, random ? 1 : 0, 1, false, "eCheckBox");
	randomCheck->move(ePoint(10, 50));
	randomCheck->resize(eSize(330, S));
	randomCheck->setText("use random playlist");
	randomCheck->setHelpText("activated random playing");

	// The setting arrives as text and only exactly "1" ticks the box; "01" or "yes" leaves it
	// clear.
	backgroundCheck = new eCheckbox(this, background == "1" ? 1 : 0, 1, false, "eCheckBox");
	backgroundCheck->move(ePoint(10, 90));
	backgroundCheck->resize(eSize(330, S));
	backgroundCheck->setText("background-picture [mvi]");
	backgroundCheck->setHelpText("activated Picture by next start");

	eButton* saveButton = new eButton(this, nullptr, 1, "eButton");
	saveButton->move(ePoint(10, H - 80));
	saveButton->resize(eSize(130, S));
	saveButton->setText("save");
	saveButton->setHelpText("save changes and return");
	saveButton->setShortcut("green");
	saveButton->setShortcutPixmap("green");
	saveButton->loadDeco();

	eButton* aboutButton = new eButton(this, nullptr, 1, "eButton");
	aboutButton->move(ePoint(190, H - 80));
	aboutButton->resize(eSize(130, S));
	aboutButton->setText("About...");
	aboutButton->setHelpText("show current Info's");
	aboutButton->setShortcut("blue");
	aboutButton->setShortcutPixmap("blue");
	aboutButton->loadDeco();

	eStatusBar* statusBar = new eStatusBar(this, "eStatusBar");
	statusBar->move(ePoint(10, H - 30));
	statusBar->resize(eSize(W - 20, 30));
	statusBar->loadDeco();

	saveButton->selected.connect(SigC::slot(*this, &setup::saveconf));
	aboutButton->selected.connect(SigC::slot(*this, &setup::about));
}

setup::~setup() = default;

void setup::saveconf()
{
	std::string why;
	if (!writeConfigFile(configFile(), randomCheck->isChecked() != 0, backgroundCheck->isChecked() != 0,
	                     pathInput->getText(), &why))
	{
		// The old file is kept; the dialog stays open so the user can try again
		// or leave without saving.
		eMessageBox box("The settings were not saved:\n" + why, "Setup", eMessageBox::btOK, eMessageBox::btOK, 0);
		box.show();
		box.exec();
		box.hide();
		return;
	}
	// Reached only once the write has succeeded; it ends the exec loop the caller waits in.
	close(0);
}

eString aboutText()
{
	// Adjacent string literals join into one, so VOVE_VERSION has to expand to a string literal.
	return eString("Vovedadav " VOVE_VERSION "\n"
	               "by the Vovedadav developers\n"
	               "E-Mail: vovedadav@users.noreply.invalid\n"
	               "URL: https://vovedadav.invalid/");
}

void setup::about()
{
	// The dialog stays hidden while the box runs, and the inner block destroys the box before the
	// dialog returns.
	hide();
	{
		eMessageBox box(aboutText(), "About...", 1, 1, 0);
		box.show();
		box.exec();
		box.hide();
	}
	show();
}
