#pragma once
// The character-cell model of the 720x576 TV screen: 80 columns of 9 pixels by
// 24 rows of 24 pixels. Widgets draw their text into it; the terminal shows it
// in colour and printScreen as plain text.
#include <array>
#include <cstdint>
#include <string_view>

#include "front/frontend.h"

// What a cell shows, so that the terminal can colour it.
enum class CellStyle : uint8_t
{
	background, // outside every window: the still picture's colour
	window,     // inside a window, empty
	title,
	text,
	focused,  // the focused widget, or the selected row of a focused list
	selected, // the selected row of a list without the focus
	editing,  // a text field being edited
	red,
	green,
	yellow,
	blue,
};

// A rectangle of cells, right and bottom exclusive.
struct CellRect
{
	int left = 0, top = 0, right = 0, bottom = 0;
	bool empty() const { return left >= right || top >= bottom; }
	CellRect intersect(const CellRect& o) const;
	// The cells a rectangle of pixels touches.
	static CellRect covering(int x, int y, int w, int h);
};

class eCanvas
{
public:
	static constexpr int columns = 80, rows = 24;
	static constexpr int cellWidth = 9, cellHeight = 24;

	// Eight bytes, so that clearing and filling copy whole words.
	struct alignas(8) Cell
	{
		char glyph[4] = {' '}; // one UTF-8 character
		uint8_t size = 1;
		CellStyle style = CellStyle::background;
	};

	void clear();
	// Where the widget being drawn stands and the cells it may draw in.
	void setOrigin(int column, int row, const CellRect& clip);
	// Writes text from (column, row) relative to the origin, one character a
	// cell, clipped; returns the column after it.
	int write(int column, int row, std::string_view text, CellStyle style);
	// Blanks the whole clip area.
	void fill(CellStyle style);
	const Cell& at(int column, int row) const { return cells[row * columns + column]; }

private:
	std::array<Cell, columns * rows> cells;
	int originColumn = 0, originRow = 0;
	CellRect clip;
};

namespace boxhost
{
struct Rgb
{
	uint8_t r = 0, g = 0, b = 0;
};

// Marks the screen as changed; the next render draws it anew.
void screenChanged();
// Counts the changes, so that a front end can tell whether to draw.
uint64_t screenGeneration();
// The screen with every shown window drawn, rendered again only after a change.
const eCanvas& renderScreen();
// The still picture's colour of each cell; false when there is no picture.
bool backgroundColour(int column, int row, Rgb& colour);

// Counting and cutting UTF-8 text by characters.
size_t glyphCount(std::string_view text);
std::string_view glyphSlice(std::string_view text, size_t first, size_t count);
} // namespace boxhost
