// The widget tree: ownership, visibility, geometry, texts, focus and modal runs.
#include <algorithm>

#include "ewindow.h"
#include "etimer.h"
#include "loop/mainloop.h"
#include "runner/hostlog.h"
#include "widgets/screen.h"
#include "widgets/widget_private.h"

namespace
{
// A widget that is not in the list leaves it unchanged, so callers need not check first.
void eraseFrom(std::vector<eWidget*>& list, const eWidget* widget)
{
	list.erase(std::remove(list.begin(), list.end(), widget), list.end());
}

// A widget counts as inside itself, and null is inside nothing, so a window's unset focus can be
// passed straight in.
bool isInside(const eWidget* widget, const eWidget* ancestor)
{
	for (; widget; widget = widget->getParent())
		if (widget == ancestor)
			return true;
	return false;
}

bool canFocus(const eWidget* widget)
{
	return widget->takesFocus() && boxhost::reallyVisible(widget);
}

// The focus-taking visible widgets of a window, in creation order.
std::vector<eWidget*> focusChain(eWidget* window)
{
	std::vector<eWidget*> all;
	boxhost::collectWidgets(window, all);
	std::vector<eWidget*> chain;
	std::copy_if(all.begin(), all.end(), std::back_inserter(chain), canFocus);
	return chain;
}

// Moves a window's focus one step along its chain, wrapping at both ends.
void stepFocus(eWidget* window, int step)
{
	const std::vector<eWidget*> chain = focusChain(window);
	if (chain.empty())
		return;
	const int count = static_cast<int>(chain.size());
	const auto at = std::find(chain.begin(), chain.end(), window->getFocus());
	// Adding count keeps the remainder from going negative: with three widgets, stepping back from
	// index 0 gives (0 - 1 + 3) % 3 = 2. A focus that is null or hidden is not in the chain and
	// has no place to step from, so a forward step starts at the first widget and a backward one
	// at the last.
	int next = 0;
	if (at == chain.end())
		next = step > 0 ? 0 : count - 1;
	else
		next = (static_cast<int>(at - chain.begin()) + step + count) % count;
	window->setFocus(chain[next]);
}
} // namespace

std::vector<eWidget*>& boxhost::shownWindows()
{
	static std::vector<eWidget*> windows;
	return windows;
}

std::vector<eWidget*>& boxhost::modalWidgets()
{
	static std::vector<eWidget*> modal;
	return modal;
}

eWidget* boxhost::activeWindow()
{
	// A running exec() wins over a window shown later. exec() does not insist on a top-level
	// widget, hence getTLW().
	if (!modalWidgets().empty())
		return modalWidgets().back()->getTLW();
	return shownWindows().empty() ? nullptr : shownWindows().back();
}

bool boxhost::showsFocus(const eWidget* widget)
{
	const eWidget* window = activeWindow();
	return window && window->getFocus() == widget;
}

bool boxhost::reallyVisible(const eWidget* widget)
{
	for (; widget; widget = widget->getParent())
		if (!widget->priv().shown)
			return false;
	return true;
}

void boxhost::collectWidgets(eWidget* window, std::vector<eWidget*>& out)
{
	for (eWidget* child : window->priv().children)
	{
		// A parent goes in before its own children, and up and down follow this order.
		out.push_back(child);
		collectWidgets(child, out);
	}
}

eWidget::eWidget(eWidget* parent, int takeFocus) : d(std::make_unique<Private>())
{
	d->parent = parent;
	d->takeFocus = takeFocus;
	// Children show with their parent; top-level widgets wait for show().
	d->shown = parent != nullptr;
	if (parent)
	{
		parent->d->children.push_back(this);
		redraw();
	}
}

eWidget::~eWidget()
{
	// A dying parent is walking its children list, so a child must not erase itself from it; the
	// parent clears the list afterwards.
	const bool parentDying = d->parent && d->parent->d->dying;
	if (!parentDying)
	{
		eWidget* window = getTLW();
		// Cleared directly, because setFocus() would call lostFocus() on a widget that is already
		// being destroyed.
		if (window != this && isInside(window->d->focus, this))
			window->d->focus = nullptr;
	}
	// Must be set before the children are deleted, since their destructors read it.
	d->dying = true;
	for (eWidget* child : d->children)
		delete child;
	d->children.clear();
	if (d->parent && !parentDying)
		eraseFrom(d->parent->d->children, this);
	if (!d->parent)
	{
		eraseFrom(boxhost::shownWindows(), this);
		eraseFrom(boxhost::modalWidgets(), this);
	}
	redraw();
}

void eWidget::willShow() {}
void eWidget::willHide() {}
void eWidget::setPalette() {}
int eWidget::eventFilter(const eWidgetEvent&) { return 0; }
int eWidget::keyDown(int) { return 0; }
int eWidget::keyUp(int) { return 0; }
void eWidget::gotFocus() {}
void eWidget::lostFocus() {}
void eWidget::recalcClientRect() {}

int eWidget::eventHandler(const eWidgetEvent& event)
{
	// Only a window routes actions; a plain child takes none.
	if (event.type != eWidgetEvent::evtAction || d->parent)
		return 0;
	// The focus may be unset, or its widget hidden since the last key; then the first widget that
	// can take it gets this action.
	if (!d->focus || !canFocus(d->focus))
	{
		const std::vector<eWidget*> chain = focusChain(this);
		setFocus(chain.empty() ? nullptr : chain.front());
	}
	// The focused widget has first refusal; up, down and cancel reach the window's own handling
	// when it returns 0.
	if (d->focus && d->focus->eventHandler(event))
		return 1;
	if (event.action == &i_cursorActions->up || event.action == &i_cursorActions->down)
	{
		stepFocus(this, event.action == &i_cursorActions->down ? 1 : -1);
		return 1;
	}
	if (event.action == &i_cursorActions->cancel)
	{
		// Without a running exec() the close does nothing, yet the key still counts as handled.
		close(-1);
		return 1;
	}
	return 0;
}

void eWidget::redrawWidget(eCanvas&, const eRect&) {}

void eWidget::eraseBackground(eCanvas& canvas, const eRect&)
{
	canvas.fill(CellStyle::window);
}

int eWidget::setProperty(const eString& prop, const eString& value)
{
	if (prop == "text")
		setText(value);
	else if (prop == "helptext")
		setHelpText(value);
	else if (prop == "shortcut")
		setShortcut(value);
	else
		return -1;
	return 0;
}

void eWidget::show()
{
	d->shown = true;
	willShow();
	if (!d->parent)
	{
		// The window shown last is on top.
		eraseFrom(boxhost::shownWindows(), this);
		boxhost::shownWindows().push_back(this);
		if (!d->focus)
		{
			const std::vector<eWidget*> chain = focusChain(this);
			if (!chain.empty())
				setFocus(chain.front());
		}
	}
	redraw();
}

void eWidget::hide()
{
	d->shown = false;
	willHide();
	if (!d->parent)
		eraseFrom(boxhost::shownWindows(), this);
	else
	{
		// The focus leaves a hidden part of the window for another widget.
		eWidget* window = getTLW();
		// shown is already false, so focusChain() leaves this subtree out and stepFocus() lands on
		// the first remaining widget. With an empty chain the focus stays where it was and has to
		// be cleared.
		if (isInside(window->d->focus, this))
		{
			stepFocus(window, 1);
			if (isInside(window->d->focus, this))
				window->setFocus(nullptr);
		}
	}
	redraw();
}

bool eWidget::isVisible() const
{
	return boxhost::reallyVisible(this);
}

int eWidget::exec()
{
	auto& modal = boxhost::modalWidgets();
	modal.push_back(this);
	d->closePending = false;
	// The level this widget's loop will have once entered. Started from level 0 it gets 1, and a
	// dialog opened from it gets 2; close() compares this with the current level to tell whether
	// the loop to end is the innermost one.
	d->execLevel = eApp->looplevel() + 1;
	redraw(); // the active window may have changed
	const int result = eApp->enter_loop();
	d->execLevel = 0;
	d->closePending = false;
	eraseFrom(modal, this);
	// An outer widget closed while this one ran: its loop ends now.
	if (!modal.empty())
	{
		// Continuing that example: closing the outer widget at level 2 merely records the result.
		// Once the dialog's loop returns, the level is 1 again, matches, and the outer loop ends
		// with the stored result.
		const Private& outer = *modal.back()->d;
		if (outer.closePending && outer.execLevel == eApp->looplevel())
			eApp->exit_loop(outer.closeResult);
	}
	redraw();
	return result;
}

// Ignored when no exec() is running. A second close before the loop has ended is ignored too, so
// the first result stands.
void eWidget::close(int result)
{
	if (!d->execLevel || d->closePending)
		return;
	d->closePending = true;
	d->closeResult = result;
	if (d->execLevel == eApp->looplevel())
		eApp->exit_loop(result);
}

// Positions here include the title bar, while cmove() places the client area. With a titleBar of
// 20, moving to y 100 puts the client at y 120, and getPosition() gives 100 again.
void eWidget::move(ePoint position)
{
	cmove(ePoint(position.x, position.y + d->titleBar));
}

void eWidget::resize(eSize size)
{
	// A height below the title bar gives an empty client area, never a negative one; getSize()
	// then reports the title bar's height.
	cresize(eSize(size.w, std::max(0, size.h - d->titleBar)));
}

void eWidget::cmove(ePoint position)
{
	d->clientPosition = position;
	recalcClientRect();
	redraw();
}

void eWidget::cresize(eSize size)
{
	d->clientSize = size;
	recalcClientRect();
	redraw();
}

ePoint eWidget::getPosition() const
{
	return ePoint(d->clientPosition.x, d->clientPosition.y - d->titleBar);
}

eSize eWidget::getSize() const
{
	return eSize(d->clientSize.w, d->clientSize.h + d->titleBar);
}

ePoint eWidget::getClientPosition() const
{
	return d->clientPosition;
}

eSize eWidget::getClientSize() const
{
	return d->clientSize;
}

void eWidget::setText(const eString& text)
{
	// A window's title goes to the log as it changes: scripts wait for it.
	if (!getParent() && text != d->text && dynamic_cast<eWindow*>(this))
		boxhost::logEvent("title %s", text.c_str());
	d->text = text;
	redraw();
}

const eString& eWidget::getText() const
{
	return d->text;
}

void eWidget::setHelpText(const eString& text)
{
	d->helpText = text;
	redraw();
}

const eString& eWidget::getHelpText() const
{
	return d->helpText;
}

void eWidget::setShortcut(const eString& colour)
{
	d->shortcut = colour;
}

const eString& eWidget::getShortcut() const
{
	return d->shortcut;
}

void eWidget::setFocus(eWidget* child)
{
	eWidget* window = getTLW();
	// Null clears the focus; a widget of another window, or the window itself, is refused without
	// changing anything.
	if (child && (child == window || !isInside(child, window)))
		return;
	eWidget* old = window->d->focus;
	if (old == child)
		return;
	// Stored before the callbacks run, so getFocus() called from lostFocus() or gotFocus() already
	// gives the new widget.
	window->d->focus = child;
	if (old)
		old->lostFocus();
	if (child)
		child->gotFocus();
	redraw();
}

eWidget* eWidget::getFocus() const
{
	const eWidget* window = this;
	while (window->d->parent)
		window = window->d->parent;
	return window->d->focus;
}

int eWidget::takesFocus() const
{
	return d->takeFocus;
}

eWidget* eWidget::getParent() const
{
	return d->parent;
}

eWidget* eWidget::getTLW()
{
	eWidget* window = this;
	while (window->d->parent)
		window = window->d->parent;
	return window;
}

void eWidget::redraw()
{
	boxhost::screenChanged();
}

eDecoWidget::eDecoWidget(eWidget* parent, int takeFocus, const char* decoName)
    : eWidget(parent, takeFocus), decoName(decoName)
{
}

eDecoWidget::~eDecoWidget() = default;

void eDecoWidget::loadDeco()
{
	loaded = true;
}

const eString& eDecoWidget::getDecoName() const
{
	return decoName;
}

bool eDecoWidget::decoLoaded() const
{
	return loaded;
}

eWindow::eWindow(int takeFocus) : eWidget(nullptr, takeFocus)
{
	// move(), resize() and their getters allow for this row; it stays 0 for other widgets.
	priv().titleBar = eCanvas::cellHeight;
}

eWindow::~eWindow() = default;

int eWindow::eventHandler(const eWidgetEvent& event)
{
	return eWidget::eventHandler(event);
}
