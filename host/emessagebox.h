#pragma once
#include "ewindow.h"

// A modal message box with a caption, a message and buttons.
class eMessageBox : public eWindow
{
public:
	enum
	{
		btOK = 1,
		btCancel = 2,
	};
	// buttons: a set of bt* flags; defaultButton: the one focused first;
	// icon: 0 for none. exec() returns the button chosen, or -1 on cancel.
	eMessageBox(const eString& message, const eString& caption, int buttons = btOK,
	            int defaultButton = btOK, int icon = 0);
	~eMessageBox() override;
	const eString& getMessage() const { return message; }

private:
	eString message;
};
