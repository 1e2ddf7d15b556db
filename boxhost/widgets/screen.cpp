// The cell model: rendering the shown windows, the text picture of the screen
// and the still picture's colours behind the windows.
#include "widgets/screen.h"

#include <algorithm>
#include <string>

#include "front/printable.h"
#include "widgets/widget_private.h"

namespace
{
// Rounds towards minus infinity where C++ division rounds towards zero, so a widget that begins
// left of or above the screen gets a negative cell instead of cell 0: with b = 9, a = -1 gives -1
// and a = -10 gives -2. b must be positive.
int floorDiv(int a, int b)
{
	return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Rounds up, so a partly covered cell counts in full: 10 pixels at 9 a cell make 2 cells. A zero
// or negative size gives no cells.
int ceilDiv(int a, int b)
{
	return a <= 0 ? 0 : (a + b - 1) / b;
}

// Bytes of the UTF-8 character at the start of text; 0 when it is not one.
size_t glyphSize(std::string_view text)
{
	// Reads the first byte unchecked, so text must not be empty. Continuation bytes and the leads
	// 0xc0, 0xc1 and above 0xf4 give size 0.
	const unsigned char lead = static_cast<unsigned char>(text[0]);
	const size_t size = lead < 0x80 ? 1 : lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3
	                                  : lead >= 0xf0 && lead <= 0xf4   ? 4
	                                                                   : 0;
	// Has to come before the loop, which would otherwise read past the end of a character cut
	// short.
	if (size > text.size())
		return 0;
	for (size_t i = 1; i < size; ++i)
		if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80)
			return 0;
	return size;
}

// Bytes of the next character, a broken one counting as one byte.
size_t stepOver(std::string_view text)
{
	return std::max<size_t>(1, glyphSize(text));
}

struct Model
{
	eCanvas canvas;
	// Starts ahead of rendered, so the first renderScreen draws even if no change was reported.
	uint64_t generation = 1;
	uint64_t rendered = 0;
	bool hasPicture = false;
	std::array<boxhost::Rgb, eCanvas::columns * eCanvas::rows> picture;
};

Model& model()
{
	static Model instance;
	return instance;
}

const CellRect wholeScreen{0, 0, eCanvas::columns, eCanvas::rows};

// Positions are relative to the parent's client area, so they are summed on the way down. A hidden
// widget returns early and hides its whole subtree. Children are drawn after their parent and so
// over it, and the clip only shrinks with depth.
void renderWidget(eCanvas& canvas, eWidget& widget, ePoint parentClient, const CellRect& parentClip)
{
	const eWidget::Private& p = widget.priv();
	if (!p.shown)
		return;
	const ePoint at(parentClient.x + p.clientPosition.x, parentClient.y + p.clientPosition.y);
	const CellRect own = CellRect::covering(at.x, at.y, p.clientSize.w, p.clientSize.h).intersect(parentClip);
	// The origin comes from the unclipped position: text that starts outside the clip loses its
	// first characters rather than moving right.
	canvas.setOrigin(floorDiv(at.x, eCanvas::cellWidth), floorDiv(at.y, eCanvas::cellHeight), own);
	widget.redrawWidget(canvas, eRect(at, p.clientSize));
	for (eWidget* child : p.children)
		renderWidget(canvas, *child, at, own);
}

// A window blanks its frame, shows its title on the row above the client area
// and draws its tree.
void renderWindow(eCanvas& canvas, eWidget& window)
{
	const eWidget::Private& p = window.priv();
	const ePoint client = p.clientPosition;
	const CellRect frame =
	    CellRect::covering(client.x, client.y - p.titleBar, p.clientSize.w, p.clientSize.h + p.titleBar)
	        .intersect(wholeScreen);
	canvas.setOrigin(frame.left, frame.top, frame);
	window.eraseBackground(canvas, eRect(window.getPosition(), window.getSize()));
	const int column = floorDiv(client.x, eCanvas::cellWidth);
	const int row = floorDiv(client.y, eCanvas::cellHeight);
	if (p.titleBar)
	{
		canvas.setOrigin(column, row - 1, frame);
		canvas.write(0, 0, p.text, CellStyle::title);
	}
	// A window's client position already counts from the screen's corner, so the parent offset is
	// zero.
	renderWidget(canvas, window, ePoint(), wholeScreen);
}
} // namespace

CellRect CellRect::intersect(const CellRect& o) const
{
	return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
}

CellRect CellRect::covering(int x, int y, int w, int h)
{
	const int column = floorDiv(x, eCanvas::cellWidth), row = floorDiv(y, eCanvas::cellHeight);
	// The number of cells comes from the size alone, counted from the cell holding the left or top
	// edge: x = 20, w = 100 gives columns 2 to 14, right exclusive.
	return {column, row, column + ceilDiv(w, eCanvas::cellWidth), row + ceilDiv(h, eCanvas::cellHeight)};
}

void eCanvas::clear()
{
	static const std::array<Cell, columns * rows> blank{};
	cells = blank;
}

void eCanvas::setOrigin(int column, int row, const CellRect& area)
{
	originColumn = column;
	originRow = row;
	// Keeping the clip within the screen is what lets write index cells without a bounds check of
	// its own.
	clip = area.intersect(wholeScreen);
}

int eCanvas::write(int column, int row, std::string_view text, CellStyle style)
{
	const int y = originRow + row;
	int x = originColumn + column;
	const bool rowInside = y >= clip.top && y < clip.bottom;
	// Control bytes and broken UTF-8 take cells as visible escapes: a cell
	// holds only characters that print.
	std::string escaped;
	// The loop below relies on this too: a character of size 0 would never shorten text. The
	// escaped string is declared outside the block because text then points into it.
	if (boxhost::needsEscapes(text))
	{
		escaped = boxhost::printable(text);
		text = escaped;
	}
	while (!text.empty())
	{
		const size_t size = glyphSize(text);
		if (rowInside && x >= clip.left && x < clip.right)
		{
			Cell& cell = cells[y * columns + x];
			std::copy(text.begin(), text.begin() + size, cell.glyph);
			cell.size = static_cast<uint8_t>(size);
			cell.style = style;
		}
		// Clipped characters still advance x, so the returned column is the same whether or not
		// the text was visible.
		text.remove_prefix(size);
		++x;
	}
	return x - originColumn;
}

void eCanvas::fill(CellStyle style)
{
	Cell blank;
	blank.style = style;
	for (int y = clip.top; y < clip.bottom; ++y)
		std::fill(&cells[y * columns + clip.left], &cells[y * columns + clip.right], blank);
}

void boxhost::screenChanged()
{
	++model().generation;
}

uint64_t boxhost::screenGeneration()
{
	return model().generation;
}

const eCanvas& boxhost::renderScreen()
{
	Model& m = model();
	// Any number of changes between two calls costs one rendering. The same canvas is redrawn in
	// place, so a reference kept from an earlier call shows the new content.
	if (m.rendered != m.generation)
	{
		m.canvas.clear();
		for (eWidget* window : shownWindows())
			renderWindow(m.canvas, *window);
		m.rendered = m.generation;
	}
	return m.canvas;
}

bool boxhost::backgroundColour(int column, int row, Rgb& colour)
{
	const Model& m = model();
	if (!m.hasPicture)
		return false;
	// The caller must pass a cell inside the screen; colour is left untouched when there is no
	// picture.
	colour = m.picture[row * eCanvas::columns + column];
	return true;
}

size_t boxhost::glyphCount(std::string_view text)
{
	size_t count = 0;
	for (; !text.empty(); ++count)
		text.remove_prefix(stepOver(text));
	return count;
}

std::string_view boxhost::glyphSlice(std::string_view text, size_t first, size_t count)
{
	// The result is a view into text, valid only as long as its bytes are. It is shorter than
	// count, or empty, when text ends first.
	for (; first && !text.empty(); --first)
		text.remove_prefix(stepOver(text));
	size_t bytes = 0;
	for (; count && bytes < text.size(); --count)
		bytes += stepOver(text.substr(bytes));
	return text.substr(0, bytes);
}

void boxhost::printScreen(std::ostream& out)
{
	const eCanvas& canvas = renderScreen();
	std::string line;
	for (int row = 0; row < eCanvas::rows; ++row)
	{
		line.clear();
		for (int column = 0; column < eCanvas::columns; ++column)
		{
			const eCanvas::Cell& cell = canvas.at(column, row);
			line.append(cell.glyph, cell.size);
		}
		// In a blank row the search returns npos, and npos + 1 wraps to 0, so the whole line is
		// erased.
		line.erase(line.find_last_not_of(' ') + 1);
		out << line << '\n';
	}
}

// Each cell takes the average colour of the pixels it covers, the picture
// being stretched over the whole screen.
void boxhost::setBackground(const RgbImage& image)
{
	Model& m = model();
	// An image without pixels, or with fewer than three bytes for each, turns the picture off.
	m.hasPicture = image.width > 0 && image.height > 0 &&
	               image.rgb.size() >= static_cast<size_t>(image.width) * image.height * 3;
	if (m.hasPicture)
	{
		for (int row = 0; row < eCanvas::rows; ++row)
			for (int column = 0; column < eCanvas::columns; ++column)
			{
				const int x0 = column * image.width / eCanvas::columns;
				const int y0 = row * image.height / eCanvas::rows;
				// At least one pixel is taken even when the image has fewer columns than the
				// screen, so the division below never meets zero. For a width of 40, column 0
				// would span 0 to 0 and is widened to 0 to 1; for a width of 160, column 1 covers
				// pixels 2 and 3.
				const int x1 = std::max(x0 + 1, (column + 1) * image.width / eCanvas::columns);
				const int y1 = std::max(y0 + 1, (row + 1) * image.height / eCanvas::rows);
				unsigned long sum[3] = {0, 0, 0};
				for (int y = y0; y < y1; ++y)
					for (int x = x0; x < x1; ++x)
						for (int c = 0; c < 3; ++c)
							sum[c] += image.rgb[(static_cast<size_t>(y) * image.width + x) * 3 + c];
				const unsigned long pixels = static_cast<unsigned long>(x1 - x0) * (y1 - y0);
				m.picture[row * eCanvas::columns + column] = {static_cast<uint8_t>(sum[0] / pixels),
				                                              static_cast<uint8_t>(sum[1] / pixels),
				                                              static_cast<uint8_t>(sum[2] / pixels)};
			}
	}
	// Also needed when the picture was turned off, since the cells outside the windows lose their
	// colours.
	screenChanged();
}
