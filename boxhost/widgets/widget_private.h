#pragma once
// The widget tree's bookkeeping, shared by the widgets, the screen and key delivery.
#include <vector>

#include "ewidget.h"

struct eWidget::Private
{
	eWidget* parent = nullptr;
	std::vector<eWidget*> children; // in creation order
	bool shown = false;
	bool dying = false; // children being deleted need not unlink themselves
	int takeFocus = 0;
	int titleBar = 0; // pixels above the client area (a window's title row)
	ePoint clientPosition;
	eSize clientSize;
	eString text, helpText, shortcut;
	eWidget* focus = nullptr; // top-level widgets only
	// exec(): the loop level it runs at (0 when none) and a close not yet done.
	int execLevel = 0;
	bool closePending = false;
	int closeResult = 0;
};

namespace boxhost
{
// Top-level widgets that are shown, bottom first.
std::vector<eWidget*>& shownWindows();
// Widgets running exec(), outermost first.
std::vector<eWidget*>& modalWidgets();
// The window keys go to: the innermost running exec(), else the topmost shown.
eWidget* activeWindow();
// Whether the widget shows the focus: it is its window's focus, and its window
// is the one keys go to (a window under a dialog marks nothing).
bool showsFocus(const eWidget* widget);
// Shown, and every ancestor too.
bool reallyVisible(const eWidget* widget);
// The widgets of a window's tree in creation order (depth first), without it.
void collectWidgets(eWidget* window, std::vector<eWidget*>& out);
} // namespace boxhost
