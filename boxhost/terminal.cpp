// The interactive front end: the cell model on an ncurses screen, key presses
// from the terminal. While it runs, what the plug-in and its children print
// goes to a temporary file (it would scribble over the screen) and is shown
// on the terminal when the front end stops.
#include <fcntl.h>
#include <ncursesw/curses.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "edebug.h"
#include "elabel.h"
#include "frontend.h"
#include "keys.h"
#include "mainloop.h"
#include "printable.h"
#include "screen.h"

namespace
{
// State shared by the functions below. The key watch and the idle hook get no context of their
// own, so they find everything here.
struct Terminal
{
	bool active = false;
	SCREEN* screen = nullptr;
	FILE* cursesOut = nullptr;
	eMainloop* loop = nullptr;
	// 0 means no watch is registered; readKeys() clears it after a hang-up so that terminalStop()
	// does not remove it twice.
	int keyWatch = 0;
	int idleHook = 0;
	// The screen generation last painted; the idle hook compares it with the current one.
	uint64_t drawn = 0;
	bool repaint = false;
	bool manyColours = false;
	bool colours = false;
	// Copies of the real standard output and error, or -1 while none are held.
	int savedOut = -1, savedErr = -1;
	FILE* captured = nullptr;
};
Terminal term;

const char* const helpLine = " arrows move  Enter OK  Esc/Backspace back  F1 red F2 green F3 yellow F4 blue";
const char* const editHelpLine = " typing into the field  Enter or Esc: done  Backspace: erase  F1-F4 colour keys";

int distance(const boxhost::Rgb& a, int r, int g, int b)
{
	// The squared distance is enough, as the results are only compared with each other.
	return (a.r - r) * (a.r - r) + (a.g - g) * (a.g - g) + (a.b - b) * (a.b - b);
}

// The nearest colour of the xterm 256-colour cube and grey ramp, or of the 8 basic ones.
int nearestColour(const boxhost::Rgb& c)
{
	if (!term.manyColours)
	{
		static const int basic[8][3] = {{0, 0, 0},     {205, 0, 0},   {0, 205, 0},   {205, 205, 0},
		                                {0, 0, 238},   {205, 0, 205}, {0, 205, 205}, {229, 229, 229}};
		int best = 0;
		for (int i = 1; i < 8; ++i)
			if (distance(c, basic[i][0], basic[i][1], basic[i][2]) < distance(c, basic[best][0], basic[best][1], basic[best][2]))
				best = i;
		return best;
	}
	static const int levels[6] = {0, 95, 135, 175, 215, 255};
	auto level = [](int v) {
		int best = 0;
		for (int i = 1; i < 6; ++i)
			if (std::abs(v - levels[i]) < std::abs(v - levels[best]))
				best = i;
		return best;
	};
	const int r = level(c.r), g = level(c.g), b = level(c.b);
	// The grey ramp runs from 8 to 238 in steps of 10. A mean of 128 gives step 12, which is
	// exactly 128 and so colour 244; the cube's nearest level is 135, so grey wins. The clamp
	// keeps very dark and very bright means on the ramp.
	const int grey = std::min(23, std::max(0, ((c.r + c.g + c.b) / 3 - 3) / 10));
	const int greyValue = 8 + 10 * grey;
	if (distance(c, greyValue, greyValue, greyValue) < distance(c, levels[r], levels[g], levels[b]))
		return 232 + grey;
	// The cube starts at 16, with red as the most significant digit in base 6: pure red has the
	// levels 5, 0, 0 and gives 196. On a tie the cube is preferred to the grey ramp.
	return 16 + 36 * r + 6 * g + b;
}

attr_t styleAttributes(CellStyle style)
{
	switch (style)
	{
	case CellStyle::title:
		return A_BOLD | A_REVERSE;
	case CellStyle::focused:
		return A_REVERSE;
	case CellStyle::selected:
		return A_UNDERLINE;
	case CellStyle::editing:
		return A_REVERSE | A_UNDERLINE;
	case CellStyle::red:
	case CellStyle::green:
	case CellStyle::yellow:
	case CellStyle::blue:
		// Bold still sets the colour keys apart from plain text on a terminal without colours.
		return A_BOLD;
	default:
		return A_NORMAL;
	}
}

int styleForeground(CellStyle style)
{
	switch (style)
	{
	case CellStyle::red:
		return COLOR_RED;
	case CellStyle::green:
		return COLOR_GREEN;
	case CellStyle::yellow:
		return COLOR_YELLOW;
	case CellStyle::blue:
		return COLOR_BLUE;
	default:
		// -1 is the terminal's own foreground, which use_default_colors() in terminalStart() makes
		// valid.
		return -1;
	}
}

void paint()
{
	if (term.repaint)
	{
		// Makes the next refresh() redraw the whole terminal instead of sending only the
		// differences.
		clearok(stdscr, TRUE);
		erase();
	}
	const eCanvas& canvas = boxhost::renderScreen();
	// On a 24-line terminal the help line takes the bottom row, which the
	// windows leave free.
	const int rows = std::min(eCanvas::rows, LINES - 1);
	// A terminal smaller than the canvas shows its top left part.
	const int columns = std::min(eCanvas::columns, COLS);
	for (int row = 0; row < rows; ++row)
		for (int column = 0; column < columns; ++column)
		{
			const eCanvas::Cell& cell = canvas.at(column, row);
			int pair = 0;
			if (term.colours)
			{
				boxhost::Rgb picture;
				// Only background cells ask for a picture colour; where there is none, -1 keeps
				// the terminal's own background.
				const int background = cell.style == CellStyle::background &&
				                               boxhost::backgroundColour(column, row, picture)
				                           ? nearestColour(picture)
				                           : -1;
				// alloc_pair() returns -1 when it fails; pair 0, the default colours, is used
				// then.
				pair = std::max(0, alloc_pair(styleForeground(cell.style), background));
			}
			attr_set(styleAttributes(cell.style), static_cast<short>(pair), nullptr);
			mvaddnstr(row, column, cell.glyph, cell.size);
		}
	attr_set(A_REVERSE, 0, nullptr);
	mvaddnstr(LINES - 1, 0, boxhost::editedField() ? editHelpLine : helpLine, COLS);
	clrtoeol();
	attr_set(A_NORMAL, 0, nullptr);
	refresh();
	// Once this is stored, the idle hook leaves the screen alone until the generation moves or a
	// repaint is asked for.
	term.drawn = boxhost::screenGeneration();
	term.repaint = false;
}

// Reached both from the curses key code and from the raw characters 8 and 127, as terminals differ
// in what they send.
void backspace()
{
	if (boxhost::editedField())
		boxhost::eraseTypedChar();
	else
		boxhost::deliverKey(boxhost::Key::cancel);
}

void functionKey(wint_t code)
{
	switch (code)
	{
	case KEY_UP:
		return boxhost::deliverKey(boxhost::Key::up);
	case KEY_DOWN:
		return boxhost::deliverKey(boxhost::Key::down);
	case KEY_LEFT:
		return boxhost::deliverKey(boxhost::Key::left);
	case KEY_RIGHT:
		return boxhost::deliverKey(boxhost::Key::right);
	case KEY_ENTER:
		return boxhost::deliverKey(boxhost::Key::ok);
	case KEY_BACKSPACE:
		return backspace();
	case KEY_F(1):
		return boxhost::deliverKey(boxhost::Key::red);
	case KEY_F(2):
		return boxhost::deliverKey(boxhost::Key::green);
	case KEY_F(3):
		return boxhost::deliverKey(boxhost::Key::yellow);
	case KEY_F(4):
		return boxhost::deliverKey(boxhost::Key::blue);
	case KEY_RESIZE:
		// ncurses has already updated LINES and COLS when it hands out this key, so paint() only
		// needs to start afresh.
		term.repaint = true;
		return;
	default:
		return;
	}
}

void character(wint_t c)
{
	// After nonl() Enter arrives as a carriage return, so both forms are accepted.
	if (c == '\n' || c == '\r')
		return boxhost::deliverKey(boxhost::Key::ok);
	// A lone Escape; with keypad() on, ncurses turns the known sequences that start with it into
	// key codes.
	if (c == 27)
		return boxhost::deliverKey(boxhost::Key::cancel);
	if (c == 127 || c == 8)
		return backspace();
	// Other control characters are dropped, and so is text while no field is being edited.
	if (c < 32 || !boxhost::editedField())
		return;
	char bytes[MB_LEN_MAX];
	std::mbstate_t state{};
	// Converts to the encoding of the locale set in terminalStart(); a character it cannot express
	// is dropped.
	const size_t size = std::wcrtomb(bytes, static_cast<wchar_t>(c), &state);
	if (size != static_cast<size_t>(-1))
		boxhost::deliverText(std::string(bytes, size));
}

// Reads until get_wch() has nothing more, which it reports as ERR because of nodelay(). The active
// flag is tested before each read, since a delivered key may have stopped the front end.
void readKeys(short revents)
{
	wint_t code;
	int kind;
	// A key may open a dialog whose nested loop reads the next keys itself.
	while (term.active && (kind = get_wch(&code)) != ERR)
	{
		if (kind == KEY_CODE_YES)
			functionKey(code);
		else
			character(code);
	}
	// Keys still waiting were read above. The watch has to go, because a hung-up descriptor stays
	// ready and would wake the loop without end.
	if (term.active && (revents & (POLLHUP | POLLERR)))
	{
		eDebug("terminal: the terminal has gone; no more keys");
		term.loop->removeWatch(term.keyWatch);
		term.keyWatch = 0;
		kill(getpid(), SIGHUP); // the runner ends the host as for a hang-up

	}
}

// Standard output and error go to an unnamed temporary file until the stop.
bool captureOutput(std::string& error)
{
	term.captured = std::tmpfile();
	// Asking for 3 or higher keeps the copies clear of the standard descriptors. Close-on-exec
	// keeps them out of programs that children start, which inherit only the redirected output.
	term.savedOut = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
	term.savedErr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
	// Curses gets its own copy, made before the redirection, so its drawing still reaches the
	// terminal.
	const int cursesFd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
	term.cursesOut = cursesFd >= 0 ? fdopen(cursesFd, "w") : nullptr;
	if (!term.captured || term.savedOut < 0 || term.savedErr < 0 || !term.cursesOut)
	{
		error = "cannot set up the terminal's output";
		return false;
	}
	// Text buffered so far belongs on the terminal; without the flush it would end up in the file.
	std::fflush(stdout);
	std::fflush(stderr);
	// Both descriptors share one file position, so output and errors stay in the order they were
	// written.
	dup2(fileno(term.captured), STDOUT_FILENO);
	dup2(fileno(term.captured), STDERR_FILENO);
	return true;
}

// Puts standard output and error back and shows what was printed meanwhile.
void releaseOutput()
{
	// Flushed while the descriptors still point at the file, so that buffered text is shown with
	// the rest and not printed raw. The tests below let this also undo a captureOutput() that got
	// only part of the way.
	std::fflush(stdout);
	std::fflush(stderr);
	if (term.savedOut >= 0)
		dup2(term.savedOut, STDOUT_FILENO);
	if (term.savedErr >= 0)
		dup2(term.savedErr, STDERR_FILENO);
	if (term.captured)
	{
		// What was printed may hold names from files: shown with visible escapes.
		std::rewind(term.captured);
		char* line = nullptr;
		size_t capacity = 0;
		ssize_t got;
		while ((got = getline(&line, &capacity, term.captured)) > 0)
		{
			const std::string shown = boxhost::printableLines(std::string_view(line, static_cast<size_t>(got)));
			if (write(STDERR_FILENO, shown.data(), shown.size()) < 0)
				break;
		}
		std::free(line);
		std::fclose(term.captured);
	}
	for (int* fd : {&term.savedOut, &term.savedErr})
		if (*fd >= 0)
			close(*fd);
	if (term.cursesOut)
		std::fclose(term.cursesOut);
	// Cleared so that a second call neither closes nor prints anything again.
	term.captured = nullptr;
	term.cursesOut = nullptr;
	term.savedOut = term.savedErr = -1;
}
} // namespace

// Output is captured before newterm(), since curses draws through the stream made there; a failure
// after that point puts the output back. A call while active changes nothing and keeps the first
// loop.
bool boxhost::terminalStart(eMainloop& loop, std::string& error)
{
	if (term.active)
		return true;
	if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
	{
		error = "the terminal front end needs a terminal on standard input and output (or use --script)";
		return false;
	}
	std::setlocale(LC_CTYPE, "");
	if (!captureOutput(error))
	{
		releaseOutput();
		return false;
	}
	term.screen = newterm(nullptr, term.cursesOut, stdin);
	if (!term.screen)
	{
		releaseOutput();
		error = "cannot use this terminal (is TERM set?)";
		return false;
	}
	set_term(term.screen);
	cbreak();
	noecho();
	nonl();
	keypad(stdscr, TRUE);
	nodelay(stdscr, TRUE);
	// Waits 50 ms after an Escape for the rest of a key sequence, so a lone Esc reacts quickly.
	set_escdelay(50);
	curs_set(0);
	if (has_colors())
	{
		start_color();
		use_default_colors();
		term.colours = true;
		term.manyColours = COLORS >= 256;
	}
	term.active = true;
	term.loop = &loop;
	term.repaint = true;
	term.keyWatch = loop.addWatch(STDIN_FILENO, POLLIN, readKeys);
	// Painting is left to the idle hook, so several changes before it runs cost one paint.
	term.idleHook = loop.addIdleHook([] {
		if (term.repaint || term.drawn != screenGeneration())
			paint();
	});
	return true;
}

void boxhost::terminalStop()
{
	if (!term.active)
		return;
	// Cleared first, so that readKeys() leaves its loop if a key led here.
	term.active = false;
	if (term.keyWatch)
		term.loop->removeWatch(term.keyWatch);
	term.loop->removeIdleHook(term.idleHook);
	term.keyWatch = term.idleHook = 0;
	// endwin() still writes through cursesOut, so it must come before releaseOutput() closes that
	// stream. The captured text then appears after curses has left the screen.
	endwin();
	delscreen(term.screen);
	term.screen = nullptr;
	releaseOutput();
}

// The short way out: resets the terminal and puts the output back without touching the loop or
// freeing the screen. A later terminalStop() then returns at once.
void boxhost::terminalRestore()
{
	if (!term.active)
		return;
	term.active = false;
	endwin();
	releaseOutput();
}
