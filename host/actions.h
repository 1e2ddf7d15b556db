#pragma once
// Actions and widget events. A key press reaches a window's eventHandler as an
// action event (type evtAction) carrying a pointer to one of the host's actions;
// the plug-in recognises it by comparing that pointer with the addresses below.

class eAction
{
public:
	explicit eAction(const char* identifier) : id(identifier) {}
	eAction(const eAction&) = delete;
	eAction& operator=(const eAction&) = delete;
	const char* getIdentifier() const { return id; }

private:
	const char* id;
};

// The cursor action set, in its fixed order: up (1st), down (2nd), left (3rd),
// right (4th), pageUp, pageDown, help, ok (8th), cancel (9th).
struct eCursorActions
{
	eAction up{"up"};
	eAction down{"down"};
	eAction left{"left"};
	eAction right{"right"};
	eAction pageUp{"pageUp"};
	eAction pageDown{"pageDown"};
	eAction help{"help"};
	eAction ok{"ok"};
	eAction cancel{"cancel"};
};

extern eCursorActions* i_cursorActions;

struct eWidgetEvent
{
	enum eventType
	{
		evtKey = 1,
		willShow = 3,
		willHide = 4,
		gotFocus = 7,
		lostFocus = 8,
		changedText = 10,
		evtAction = 15,
	};
	int type;
	const eAction* action = nullptr;
	int parameter = 0;

	eWidgetEvent(int type, const eAction* action = nullptr) : type(type), action(action) {}
};
