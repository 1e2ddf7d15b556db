// Key presses for the active window: colour keys select the widget that has
// them as shortcut, the others reach the window as cursor actions.
#include "front/keys.h"

#include "elabel.h"
#include "front/frontend.h"
#include "widgets/screen.h"
#include "widgets/widget_private.h"

namespace
{
eCursorActions cursorActions;

// Each key's name and, for the cursor keys, its action.
struct KeyEntry
{
	const char* name;
	boxhost::Key key;
	eAction eCursorActions::*action;
};
const KeyEntry keyTable[] = {
    {"up", boxhost::Key::up, &eCursorActions::up},
    {"down", boxhost::Key::down, &eCursorActions::down},
    {"left", boxhost::Key::left, &eCursorActions::left},
    {"right", boxhost::Key::right, &eCursorActions::right},
    {"ok", boxhost::Key::ok, &eCursorActions::ok},
    {"cancel", boxhost::Key::cancel, &eCursorActions::cancel},
    {"red", boxhost::Key::red, nullptr},
    {"green", boxhost::Key::green, nullptr},
    {"yellow", boxhost::Key::yellow, nullptr},
    {"blue", boxhost::Key::blue, nullptr},
};

const KeyEntry& entryOf(boxhost::Key key)
{
	for (const KeyEntry& entry : keyTable)
		if (entry.key == key)
			return entry;
	return keyTable[0]; // every Key is in the table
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
	for (const KeyEntry& entry : keyTable)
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
	const KeyEntry& entry = entryOf(key);
	if (!entry.action)
	{
		// The widget is selected as ok would select it while focused.
		eWidget* owner = shortcutOwner(window, entry.name);
		if (owner)
		{
			window->setFocus(owner);
			owner->eventHandler(eWidgetEvent(eWidgetEvent::evtAction, &i_cursorActions->ok));
		}
		return;
	}
	const eWidgetEvent event(eWidgetEvent::evtAction, &(i_cursorActions->*entry.action));
	if (!window->eventFilter(event))
		window->eventHandler(event);
}

eTextInputField* boxhost::editedField()
{
	eWidget* window = activeWindow();
	eTextInputField* field = window ? dynamic_cast<eTextInputField*>(window->getFocus()) : nullptr;
	return field && field->isEditing() ? field : nullptr;
}

void boxhost::deliverText(const std::string& text)
{
	if (eTextInputField* field = editedField())
		field->typeText(text);
}

void boxhost::eraseTypedChar()
{
	eTextInputField* field = editedField();
	if (!field || field->getText().empty())
		return;
	const std::string_view text = field->getText();
	field->setText(eString(std::string(glyphSlice(text, 0, glyphCount(text) - 1))));
}
