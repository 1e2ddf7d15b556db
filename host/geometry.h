/*
 * Plain value types whose fields start at zero; a rectangle keeps its corner and extent, and its
 * far edges are computed on demand.
 */
#pragma once
// Positions and sizes in pixels of the 720x576 TV screen.

struct ePoint
{
	int x = 0, y = 0;
	ePoint() = default;
	ePoint(int x, int y) : x(x), y(y) {}
	bool operator==(const ePoint& o) const { return x == o.x && y == o.y; }
};

struct eSize
{
	int w = 0, h = 0;
	eSize() = default;
	eSize(int w, int h) : w(w), h(h) {}
	int width() const { return w; }
	int height() const { return h; }
	bool operator==(const eSize& o) const { return w == o.w && h == o.h; }
};

struct eRect
{
	ePoint pos;
	eSize size;
	eRect() = default;
	eRect(ePoint p, eSize s) : pos(p), size(s) {}
	int left() const { return pos.x; }
	int top() const { return pos.y; }
	// One past the last column: x 10 and width 20 give 30.
	int right() const { return pos.x + size.w; }
	int bottom() const { return pos.y + size.h; }
};
