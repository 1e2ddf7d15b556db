// Labels, buttons, check boxes, the text input field and the status bar.
#include <algorithm>

#include "elabel.h"
#include "widgets/screen.h"
#include "widgets/widget_private.h"

namespace
{
bool isAction(const eWidgetEvent& event, const eAction& action)
{
	// Actions are told apart by address, not by content.
	return event.type == eWidgetEvent::evtAction && event.action == &action;
}

// Only these four exact names have a style; another picture name is drawn in the caller's.
CellStyle colourStyle(const eString& colour, CellStyle otherwise)
{
	if (colour == "red")
		return CellStyle::red;
	if (colour == "green")
		return CellStyle::green;
	if (colour == "yellow")
		return CellStyle::yellow;
	if (colour == "blue")
		return CellStyle::blue;
	return otherwise;
}

// The cells across `area`.
int columnsOf(const eRect& area)
{
	const CellRect cells = CellRect::covering(area.left(), area.top(), area.size.w, area.size.h);
	return cells.right - cells.left;
}

// A focus-taking widget keeps its first cell for the focus mark; then come
// the colour key's picture, prefix and text. The picture is the colour's name,
// or its first letter when the widget is too narrow for the name and the first
// line of the text. Each further line of the text starts under the first.
void drawLabel(eCanvas& canvas, eLabel& label, const eRect& area, const std::string& prefix,
               const std::string& text, CellStyle style)
{
	int column = 0;
	if (label.takesFocus())
	{
		const bool focused = boxhost::showsFocus(&label);
		// Only plain text changes its look with the focus; a field being edited keeps its own
		// style.
		if (focused && style == CellStyle::text)
			style = CellStyle::focused;
		canvas.write(0, 0, focused ? ">" : " ", style);
		column = 1;
	}
	const eString& pixmap = label.getShortcutPixmap();
	if (!pixmap.empty())
	{
		// Example: mark 1, "green" 5, gap 1, no prefix and "Search" 6 need 13 cells, so in 12
		// cells only "g" is drawn. Glyphs are counted, not bytes, and only the first line matters.
		const size_t firstLine = boxhost::glyphCount(std::string_view(text).substr(0, text.find('\n')));
		const bool fits = column + boxhost::glyphCount(pixmap) + 1 + boxhost::glyphCount(prefix) + firstLine <=
		                  static_cast<size_t>(columnsOf(area));
		const std::string picture = fits ? std::string(pixmap) : std::string(boxhost::glyphSlice(pixmap, 0, 1));
		// The inner write returns the column after the picture. The gap takes the text's style, so
		// the colour covers the picture alone.
		column = canvas.write(canvas.write(column, 0, picture, colourStyle(pixmap, style)), 0, " ", style);
	}
	column = canvas.write(column, 0, prefix, style);
	size_t start = 0;
	for (int row = 0;; ++row)
	{
		const size_t end = text.find('\n', start);
		// On the last line end is npos, and substr() cuts the huge count to what is left. A text
		// that ends in a newline gets one more, empty row.
		canvas.write(column, row, std::string_view(text).substr(start, end - start), style);
		if (end == std::string::npos)
			break;
		start = end + 1;
	}
}
} // namespace

eLabel::eLabel(eWidget* parent, int flags, int takeFocus, const char* deco) : eDecoWidget(parent, takeFocus, deco) {}

eLabel::~eLabel() = default;

void eLabel::setShortcutPixmap(const eString& colour)
{
	pixmap = colour;
	redraw();
}

const eString& eLabel::getShortcutPixmap() const
{
	return pixmap;
}

void eLabel::redrawWidget(eCanvas& canvas, const eRect& area)
{
	drawLabel(canvas, *this, area, "", getText(), CellStyle::text);
}

eButton::eButton(eWidget* parent, eLabel* descr, int takeFocus, const char* deco)
    : eLabel(parent, 0, takeFocus, deco)
{
}

eButton::~eButton() = default;

// Takes only the ok action, reports it through selected and returns 1 for handled; other events go
// on to eLabel.
int eButton::eventHandler(const eWidgetEvent& event)
{
	if (!isAction(event, i_cursorActions->ok))
		return eLabel::eventHandler(event);
	selected.emit();
	return 1;
}

eCheckbox::eCheckbox(eWidget* parent, int checked, int takeFocus, bool swapTxtPixmap, const char* deco)
    : eButton(parent, nullptr, takeFocus, deco), checkedState(checked ? 1 : 0)
{
}

eCheckbox::~eCheckbox() = default;

int eCheckbox::eventHandler(const eWidgetEvent& event)
{
	// Passes other events straight to eLabel, not eButton. As ok is handled here, a check box
	// emits checked and never selected by this path.
	if (!isAction(event, i_cursorActions->ok))
		return eLabel::eventHandler(event);
	// The state changes before the signal, so a listener that asks the box sees the new value.
	// setCheck() itself emits nothing, so setting a box from code does not call the listeners.
	setCheck(!checkedState);
	checked.emit(checkedState);
	return 1;
}

void eCheckbox::redrawWidget(eCanvas& canvas, const eRect& area)
{
	drawLabel(canvas, *this, area, checkedState ? "[x] " : "[ ] ", getText(), CellStyle::text);
}

void eCheckbox::setCheck(int state)
{
	// Any non-zero state is stored as 1.
	checkedState = state ? 1 : 0;
	redraw();
}

eTextInputField::eTextInputField(eWidget* parent, eLabel* descr, eWidget* helpWidget, const char* deco)
    : eButton(parent, descr, 1, deco)
{
}

eTextInputField::~eTextInputField() = default;

// Has two states. At rest only ok is taken, to start editing, and other actions return 0 as not
// handled; while editing each action returns 1, so the arrows cannot carry the focus away.
int eTextInputField::eventHandler(const eWidgetEvent& event)
{
	if (event.type != eWidgetEvent::evtAction)
		return eLabel::eventHandler(event);
	if (!editing)
	{
		if (event.action != &i_cursorActions->ok)
			return 0;
		editing = true;
		// Kept for lostFocus(), which puts it back when editing ends.
		normalHelpText = getHelpText();
		setHelpText(editHelpText.empty() ? normalHelpText : editHelpText);
		return 1;
	}
	// While editing the field keeps every cursor key; ok or cancel ends it.
	if (event.action == &i_cursorActions->ok || event.action == &i_cursorActions->cancel)
		lostFocus();
	return 1;
}

// The one place where editing ends, by ok, by cancel or by losing the focus. The typed text stays,
// as there is no undo on cancel. The test keeps a call outside editing from setting an old help
// text.
void eTextInputField::lostFocus()
{
	if (!editing)
		return;
	editing = false;
	setHelpText(normalHelpText);
}

void eTextInputField::redrawWidget(eCanvas& canvas, const eRect& area)
{
	// As many characters as the field is wide, after the focus mark; while
	// editing the end of the text shows, else its start.
	size_t visible = static_cast<size_t>(std::max(0, (area.size.w + eCanvas::cellWidth - 1) / eCanvas::cellWidth - 1));
	// Zero or less sets no limit beyond the field's width.
	if (visibleChars > 0)
		visible = std::min(visible, static_cast<size_t>(visibleChars));
	const std::string_view text = getText();
	const size_t length = boxhost::glyphCount(text);
	// With 12 characters and room for 8, editing starts at character 4, so the newest input stays
	// in view. Counting glyphs keeps a multi-byte character whole.
	const size_t first = editing && length > visible ? length - visible : 0;
	drawLabel(canvas, *this, area, "", std::string(boxhost::glyphSlice(text, first, visible)),
	          editing ? CellStyle::editing : CellStyle::text);
}

void eTextInputField::setVisibleChars(int chars)
{
	visibleChars = chars;
	redraw();
}

void eTextInputField::setEditHelpText(const eString& text)
{
	editHelpText = text;
	// A text set during editing shows at once; otherwise it waits for the next start.
	if (editing)
		setHelpText(text);
}

// Appends to the end, and does nothing unless the field is being edited.
void eTextInputField::typeText(const eString& text)
{
	if (!editing)
		return;
	eString typed = getText();
	// Drops control characters: "a", tab, "b" adds "ab". The cast matters where char is signed, as
	// UTF-8 bytes from 0x80 up would be negative and fail the test.
	for (char c : text)
		if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)
			typed += c;
	setText(typed);
}

// Takes no focus, so drawLabel() leaves out the mark and the text starts in the first cell.
eStatusBar::eStatusBar(eWidget* parent, const char* deco) : eLabel(parent, 0, 0, deco) {}

eStatusBar::~eStatusBar() = default;

// The focused widget's help text comes first; the bar's own text shows when nothing has the focus
// or the help is empty.
void eStatusBar::redrawWidget(eCanvas& canvas, const eRect& area)
{
	const eWidget* focus = getFocus();
	drawLabel(canvas, *this, area, "", focus && !focus->getHelpText().empty() ? focus->getHelpText() : getText(),
	          CellStyle::text);
}
