#pragma once
// Widgets of the host. Every widget is created with new and its parent; the
// parent owns it and deletes it with itself. Virtuals stand in the host's fixed
// slot order: destructor, willShow, willHide, setPalette, eventFilter, keyDown,
// keyUp, gotFocus, lostFocus, recalcClientRect, eventHandler, redrawWidget,
// eraseBackground, setProperty.
#include <memory>

#include "actions.h"
#include "estring.h"
#include "geometry.h"
#include "sigc_compat.h"

class eCanvas; // the host's drawing surface

class eWidget : public virtual SigC::ObjectBase
{
public:
	explicit eWidget(eWidget* parent = nullptr, int takeFocus = 0);
	virtual ~eWidget();

	virtual void willShow();
	virtual void willHide();
	virtual void setPalette();
	virtual int eventFilter(const eWidgetEvent& event);
	virtual int keyDown(int rc);
	virtual int keyUp(int rc);
	virtual void gotFocus();
	virtual void lostFocus();
	virtual void recalcClientRect();
	// Default handling: an action the widget does not take goes to the focused
	// child (for a window) or, for cancel on a window, closes it with -1.
	virtual int eventHandler(const eWidgetEvent& event);
	virtual void redrawWidget(eCanvas& canvas, const eRect& area);
	virtual void eraseBackground(eCanvas& canvas, const eRect& area);
	virtual int setProperty(const eString& prop, const eString& value);

	void show();
	void hide();
	bool isVisible() const;

	// Runs a modal loop until close() is called on this widget; returns close's value.
	int exec();
	void close(int result);

	// Outer frame (move/resize) or client area (cmove/cresize), relative to the
	// parent's client area; for a top-level window, to the screen.
	void move(ePoint position);
	void resize(eSize size);
	void cmove(ePoint position);
	void cresize(eSize size);
	ePoint getPosition() const;
	eSize getSize() const;
	ePoint getClientPosition() const;
	eSize getClientSize() const;
	int width() const { return getClientSize().w; }
	int height() const { return getClientSize().h; }

	void setText(const eString& text);
	const eString& getText() const;
	void setHelpText(const eString& text);
	const eString& getHelpText() const;
	// "red", "green", "yellow" or "blue": that colour key selects this widget.
	void setShortcut(const eString& colour);
	const eString& getShortcut() const;

	// Gives the focus to a child of this window (or of its descendants).
	void setFocus(eWidget* child);
	eWidget* getFocus() const;
	int takesFocus() const;

	eWidget* getParent() const;
	eWidget* getTLW(); // the top-level window this widget belongs to
	void redraw();

	struct Private;
	Private& priv() const { return *d; }

private:
	std::unique_ptr<Private> d;
};

// A widget with a skin decoration looked up by name.
class eDecoWidget : public eWidget
{
public:
	eDecoWidget(eWidget* parent, int takeFocus, const char* decoName);
	~eDecoWidget() override;
	void loadDeco();
	const eString& getDecoName() const;
	bool decoLoaded() const;

private:
	eString decoName;
	bool loaded = false;
};
