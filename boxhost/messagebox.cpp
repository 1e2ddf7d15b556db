// The message box: a window sized to its message, centred on the screen, with
// a row of buttons under the text.
#include <algorithm>

#include "elabel.h"
#include "emessagebox.h"
#include "screen.h"

eMessageBox::eMessageBox(const eString& message, const eString& caption, int buttons, int defaultButton, int icon)
    : eWindow(0), message(message)
{
	setText(caption);
	if (!(buttons & (btOK | btCancel)))
		buttons = btOK; // a box the user cannot leave by a button would be no use

	int lines = 1;
	size_t widest = boxhost::glyphCount(caption);
	for (size_t start = 0;; ++lines)
	{
		const size_t end = message.find('\n', start);
		widest = std::max(widest, boxhost::glyphCount(std::string_view(message).substr(start, end - start)));
		if (end == std::string::npos)
			break;
		start = end + 1;
	}
	// In cells: a blank column each side, a blank row above and below the text.
	const int columns = std::min(eCanvas::columns - 2, std::max(20, static_cast<int>(widest) + 2));
	const int rows = std::min(eCanvas::rows - 1, lines + 3);
	cmove(ePoint((eCanvas::columns - columns) / 2 * eCanvas::cellWidth,
	             ((eCanvas::rows - rows - 1) / 2 + 1) * eCanvas::cellHeight));
	cresize(eSize(columns * eCanvas::cellWidth, rows * eCanvas::cellHeight));

	eLabel* text = new eLabel(this);
	text->move(ePoint(eCanvas::cellWidth, eCanvas::cellHeight));
	text->resize(eSize((columns - 2) * eCanvas::cellWidth, lines * eCanvas::cellHeight));
	text->setText(message);

	struct Choice
	{
		int button;
		const char* caption;
	};
	int x = eCanvas::cellWidth;
	for (const Choice& choice : {Choice{btOK, "OK"}, Choice{btCancel, "Cancel"}})
	{
		if (!(buttons & choice.button))
			continue;
		eButton* button = new eButton(this);
		const int width = (static_cast<int>(boxhost::glyphCount(choice.caption)) + 1) * eCanvas::cellWidth;
		button->move(ePoint(x, (rows - 1) * eCanvas::cellHeight));
		button->resize(eSize(width, eCanvas::cellHeight));
		button->setText(choice.caption);
		button->selected.connect([this, result = choice.button] { close(result); });
		if (choice.button == defaultButton)
			setFocus(button);
		x += width + 2 * eCanvas::cellWidth;
	}
}

eMessageBox::~eMessageBox() = default;
