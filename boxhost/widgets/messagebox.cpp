// The message box: a window sized to its message, centred on the screen, with
// a row of buttons under the text.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "elabel.h"
#include "emessagebox.h"
#include "front/printable.h"
#include "widgets/screen.h"

namespace
{
// The message as rows of at most `width` characters: each of its lines (the
// line feeds the caller wrote) with every other control byte escaped, broken
// at the last blank that fits, or mid-word when a word is wider than a row.
std::vector<std::string> layOut(std::string_view message, int width)
{
	std::vector<std::string> rows;
	for (;;)
	{
		const size_t end = message.find('\n');
		std::string line = boxhost::printable(message.substr(0, end));
		do
		{
			std::string_view rest = line;
			std::string_view row = boxhost::glyphSlice(rest, 0, width);
			if (row.size() < rest.size() && rest[row.size()] != ' ')
			{
				const size_t blank = row.rfind(' ');
				if (blank != std::string_view::npos && blank > 0)
					row = row.substr(0, blank);
			}
			rest.remove_prefix(row.size());
			if (!rest.empty() && rest.front() == ' ')
				rest.remove_prefix(1);
			rows.emplace_back(row);
			line = std::string(rest);
		} while (!line.empty());
		if (end == std::string_view::npos)
			return rows;
		message.remove_prefix(end + 1);
	}
}
} // namespace

eMessageBox::eMessageBox(const eString& message, const eString& caption, int buttons, int defaultButton, int icon)
    : eWindow(0), message(message)
{
	setText(caption);
	if (!(buttons & (btOK | btCancel)))
		buttons = btOK; // a box the user cannot leave by a button would be no use

	// In cells: a blank column each side, a blank row above and below the
	// text and one for the buttons; the title row above the box, and the
	// bottom row left free for the terminal's help line.
	const int widestText = eCanvas::columns - 4;
	const int mostLines = eCanvas::rows - 5;
	std::vector<std::string> lines = layOut(message, widestText);
	if (static_cast<int>(lines.size()) > mostLines)
	{
		lines.resize(mostLines);
		std::string& last = lines.back();
		last = std::string(boxhost::glyphSlice(last, 0, widestText - 3)) + "...";
	}
	size_t widest = boxhost::glyphCount(caption);
	for (const std::string& line : lines)
		widest = std::max(widest, boxhost::glyphCount(line));
	const int columns = std::min(eCanvas::columns - 2, std::max(20, static_cast<int>(widest) + 2));
	const int rows = static_cast<int>(lines.size()) + 3;
	cmove(ePoint((eCanvas::columns - columns) / 2 * eCanvas::cellWidth,
	             ((eCanvas::rows - rows - 1) / 2 + 1) * eCanvas::cellHeight));
	cresize(eSize(columns * eCanvas::cellWidth, rows * eCanvas::cellHeight));

	std::string shown;
	for (const std::string& line : lines)
		shown += (shown.empty() ? "" : "\n") + line;
	eLabel* text = new eLabel(this);
	text->move(ePoint(eCanvas::cellWidth, eCanvas::cellHeight));
	text->resize(eSize((columns - 2) * eCanvas::cellWidth, static_cast<int>(lines.size()) * eCanvas::cellHeight));
	text->setText(shown);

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
