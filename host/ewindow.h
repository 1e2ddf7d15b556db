#pragma once
#include "ewidget.h"

// A top-level window with a title (setText) and a client area.
class eWindow : public eWidget
{
public:
	explicit eWindow(int takeFocus = 0);
	~eWindow() override;
	int eventHandler(const eWidgetEvent& event) override;
};
