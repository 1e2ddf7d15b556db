// Key presses for the active window: colour keys select the widget that has
// them as shortcut, the others reach the window as cursor actions.
#include "keys.h"

#include "elabel.h"
#include "frontend.h"
#include "screen.h"
#include "widget_private.h"

namespace
{
eCursorActions cursorActions;

struct Name
{
	const char* name;
	boxhost::Key key;
};
// Read in both directions: keyFromName turns a name into its key, and nameOf turns a colour key
// into the string compared with a widget's shortcut.
const Name keyNames[] = {
    {"up", boxhost::Key::up},         {"down", boxhost::Key::down},   {"left", boxhost::Key::left},
    {"right", boxhost::Key::right},   {"ok", boxhost::Key::ok},       {"cancel", boxhost::Key::cancel},
    {"red", boxhost::Key::red},       {"green", boxhost::Key::green}, {"yellow", boxhost::Key::yellow},
    {"blue", boxhost::Key::blue},
};

const char* nameOf(boxhost::Key key)
{
	for (const Name& name : keyNames)
		if (name.key == key)
			return name.name;
	return "";
}

// Null marks a colour key, which deliverKey then sends to a shortcut's owner instead of the
// window.
const eAction* actionOf(boxhost::Key key)
{
	switch (key)
	{
	case boxhost::Key::up:
		return &i_cursorActions->up;
	case boxhost::Key::down:
		return &i_cursorActions->down;
	case boxhost::Key::left:
		return &i_cursorActions->left;
	case boxhost::Key::right:
		return &i_cursorActions->right;
	case boxhost::Key::ok:
		return &i_cursorActions->ok;
	case boxhost::Key::cancel:
		return &i_cursorActions->cancel;
	default:
		return nullptr; // a colour key
	}
}

// The first visible widget of the window with that colour as its shortcut.
eWidget* shortcutOwner(eWidget* window, const char* colour)
{
	std::vector<eWidget*> widgets;
	boxhost::collectWidgets(window, widgets);
	for (eWidget* widget : widgets)
		if (widget->getShortcut() == colour && boxhost::reallyVisible(widget))
			return widget;
	return nullptr;
}
} // namespace

eCursorActions* i_cursorActions = &cursorActions;

bool boxhost::keyFromName(const std::string& name, Key& key)
{
	for (const Name& entry : keyNames)
		if (name == entry.name)
		{
			key = entry.key;
			return true;
		}
	return false;
}

void boxhost::deliverKey(Key key)
{
	eWidget* window = activeWindow();
	if (!window)
		return;
	const eAction* action = actionOf(key);
	if (!action)
	{
		// The widget is selected as ok would select it while focused.
		eWidget* owner = shortcutOwner(window, nameOf(key));
		if (owner)
		{
			// The event goes straight to the owner and skips the window's eventFilter; a colour
			// without a visible owner is dropped.
			window->setFocus(owner);
			owner->eventHandler(eWidgetEvent(eWidgetEvent::evtAction, &i_cursorActions->ok));
		}
		return;
	}
	const eWidgetEvent event(eWidgetEvent::evtAction, action);
	// A filter that returns true has used up the key, so the window's own handler is not called.
	if (!window->eventFilter(event))
		window->eventHandler(event);
}

eTextInputField* boxhost::editedField()
{
	eWidget* window = activeWindow();
	// The cast gives null for a missing focus as well as for another widget type, so both count as
	// no editing.
	eTextInputField* field = window ? dynamic_cast<eTextInputField*>(window->getFocus()) : nullptr;
	return field && field->isEditing() ? field : nullptr;
}

void boxhost::deliverText(const std::string& text)
{
	// Text is dropped when no field is being edited.
	if (eTextInputField* field = editedField())
		field->typeText(text);
}

void boxhost::eraseTypedChar()
{
	eTextInputField* field = editedField();
	// With an empty text the length computed below would be 0 - 1.
	if (!field || field->getText().empty())
		return;
	// Counts glyphs, not bytes, so a character of several bytes goes as a whole: of "abc" the
	// first 2 of 3 are kept.
	const std::string_view text = field->getText();
	field->setText(eString(std::string(glyphSlice(text, 0, glyphCount(text) - 1))));
}
