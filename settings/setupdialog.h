#pragma once
// The setup dialog: start directory, shuffle and background picture, saved to
// the settings file; its second button shows the About box.
#include "elabel.h"
#include "ewindow.h"

class setup : public eWindow
{
	eTextInputField* pathInput;
	eCheckbox* randomCheck;
	eCheckbox* backgroundCheck;

public:
	setup(int fontSize, eString path, bool random, eString background);
	~setup() override;
	void saveconf();
	void about();
};

// The About box's text: name and version, author, e-mail and web address.
eString aboutText();
