#pragma once
// Labels, buttons, check boxes, the text input field and the status bar.
#include "ewidget.h"

class eLabel : public eDecoWidget
{
public:
	explicit eLabel(eWidget* parent, int flags = 0, int takeFocus = 0, const char* deco = "eLabel");
	~eLabel() override;
	// Shows the symbol of a colour key ("red", "green", "yellow", "blue").
	void setShortcutPixmap(const eString& colour);
	const eString& getShortcutPixmap() const;
	void redrawWidget(eCanvas& canvas, const eRect& area) override;

private:
	eString pixmap;
};

class eButton : public eLabel
{
public:
	explicit eButton(eWidget* parent, eLabel* descr = nullptr, int takeFocus = 1,
	                 const char* deco = "eButton");
	~eButton() override;
	int eventHandler(const eWidgetEvent& event) override;
	sigc::signal<void()> selected;
};

class eCheckbox : public eButton
{
public:
	eCheckbox(eWidget* parent, int checked = 0, int takeFocus = 1, bool swapTxtPixmap = false,
	          const char* deco = "eCheckBox");
	~eCheckbox() override;
	int eventHandler(const eWidgetEvent& event) override;
	void redrawWidget(eCanvas& canvas, const eRect& area) override;
	int isChecked() const { return checkedState; }
	void setCheck(int checked);
	sigc::signal<void(int)> checked;

private:
	int checkedState;
};

// ok starts editing (typed text goes into the field) and ok again ends it.
class eTextInputField : public eButton
{
public:
	explicit eTextInputField(eWidget* parent, eLabel* descr = nullptr, eWidget* helpWidget = nullptr,
	                         const char* deco = "eNumber");
	~eTextInputField() override;
	int eventHandler(const eWidgetEvent& event) override;
	void redrawWidget(eCanvas& canvas, const eRect& area) override;
	// Leaving the field ends editing; the typed text stays.
	void lostFocus() override;
	// How many characters the field shows at once; a longer text scrolls and is
	// never cut.
	void setVisibleChars(int chars);
	int getVisibleChars() const { return visibleChars; }
	// Help text shown in the status bar while the field is being edited.
	void setEditHelpText(const eString& text);
	const eString& getEditHelpText() const { return editHelpText; }
	bool isEditing() const { return editing; }
	// Typed text while editing (the host's key input calls this).
	void typeText(const eString& text);

private:
	int visibleChars = 0;
	eString editHelpText;
	eString normalHelpText;
	bool editing = false;
};

// Shows the help text of the focused widget of its window.
class eStatusBar : public eLabel
{
public:
	explicit eStatusBar(eWidget* parent, const char* deco = "eStatusBar");
	~eStatusBar() override;
	void redrawWidget(eCanvas& canvas, const eRect& area) override;
};
