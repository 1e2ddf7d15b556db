// The interactive front end: the cell model on an ncurses screen, key presses
// from the terminal, notices on the help line. What the plug-in and its
// children print is captured into the log (pluginoutput.h); their error lines
// show on the help line for a few seconds. While the host's own sound device
// plays, the help line starts with what it plays (soundstatus.h).
#include <fcntl.h>
#include <langinfo.h>
#include <ncursesw/curses.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>

#include "edebug.h"
#include "elabel.h"
#include "front/frontend.h"
#include "front/keys.h"
#include "etimer.h"
#include "loop/mainloop.h"
#include "front/printable.h"
#include "runner/pluginoutput.h"
#include "widgets/screen.h"
#include "sound/soundstatus.h"

namespace
{
struct Terminal
{
	bool active = false;
	SCREEN* screen = nullptr;
	FILE* cursesOut = nullptr;
	eMainloop* loop = nullptr;
	int keyWatch = 0;
	int idleHook = 0;
	uint64_t drawn = 0;
	bool repaint = false;
	bool helpChanged = false; // draw again, without clearing the terminal
	bool manyColours = false;
	bool unicode = false; // the terminal's character set is UTF-8
	bool colours = false;
	bool keysIgnored = false; // a key came while the screen did not fit
	bool silent = false;      // no sound card: what plays is not heard
	std::string notice;
	bool routineNotice = false; // an expected line, shown without standing out
	std::unique_ptr<eTimer> noticeTimer;
	int errorWatch = 0;
	int soundWatch = 0;
	int resizePipe[2] = {-1, -1};
	int resizeWatch = 0;
};
Terminal term;
const long noticeMs = 4000;

const char* const helpLine = " arrows move  Enter OK  Esc/Backspace back  F1 red F2 green F3 yellow F4 blue";
const char* const editHelpLine = " typing into the field  Enter or Esc: done  Backspace: erase  F1-F4 colour keys";
// After what plays, in the room that is left.
const char* const shortHelpLine = "Enter OK  Esc back  F1-F4 red green yellow blue";

// What the plug-in prints at the end of every MPEG track: not an error.
bool isRoutine(const std::string& line)
{
	const std::string end = ": end of input stream";
	return line.size() > end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0;
}

int distance(const boxhost::Rgb& a, int r, int g, int b)
{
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
	const int grey = std::min(23, std::max(0, ((c.r + c.g + c.b) / 3 - 3) / 10));
	const int greyValue = 8 + 10 * grey;
	if (distance(c, greyValue, greyValue, greyValue) < distance(c, levels[r], levels[g], levels[b]))
		return 232 + grey;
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
		return -1;
	}
}

// An error from the plug-in takes the whole line; otherwise what the sound
// device plays comes first, then the keys or an expected notice, dimmed.
void paintHelpLine()
{
	attr_set(A_REVERSE, 0, nullptr);
	boxhost::SoundStatus sound;
	const bool playing = !boxhost::editedField() && boxhost::soundPlaying(sound);
	if (!term.notice.empty() && !term.routineNotice)
		mvaddnstr(LINES - 1, 0, (" " + term.notice).c_str(), COLS);
	else if (playing)
	{
		mvaddnstr(LINES - 1, 0,
		          (" " + boxhost::soundText(sound, term.unicode) + (term.silent ? " silent (no sound card)" : "") +
		           "  ")
		              .c_str(),
		          COLS);
		if (!term.notice.empty())
			attr_set(A_DIM, 0, nullptr);
		addnstr(term.notice.empty() ? shortHelpLine : term.notice.c_str(), std::max(0, COLS - getcurx(stdscr)));
	}
	else if (!term.notice.empty())
	{
		attr_set(A_DIM, 0, nullptr);
		mvaddnstr(LINES - 1, 0, (" " + term.notice).c_str(), COLS);
	}
	else
		mvaddnstr(LINES - 1, 0, boxhost::editedField() ? editHelpLine : helpLine, COLS);
	clrtoeol();
	attr_set(A_NORMAL, 0, nullptr);
}

bool tooSmall()
{
	return LINES < eCanvas::rows || COLS < eCanvas::columns;
}

void paint()
{
	if (term.repaint)
	{
		clearok(stdscr, TRUE);
		erase();
	}
	if (tooSmall())
	{
		// Too small for the screen: one line says what is needed.
		erase();
		char text[96];
		std::snprintf(text, sizeof text, "The terminal is %dx%d; the box host needs at least %dx%d.", COLS, LINES,
		              eCanvas::columns, eCanvas::rows);
		mvaddnstr(0, 0, text, COLS);
		if (term.keysIgnored)
			mvaddnstr(1, 0, "Keys do nothing until it is larger.", COLS);
		refresh();
		term.drawn = boxhost::screenGeneration();
		term.repaint = term.helpChanged = false;
		return;
	}
	term.keysIgnored = false;
	const eCanvas& canvas = boxhost::renderScreen();
	// On a 24-line terminal the help line takes the bottom row, which the
	// windows leave free.
	const int rows = std::min(eCanvas::rows, LINES - 1);
	const int columns = std::min(eCanvas::columns, COLS);
	for (int row = 0; row < rows; ++row)
		for (int column = 0; column < columns; ++column)
		{
			const eCanvas::Cell& cell = canvas.at(column, row);
			int pair = 0;
			if (term.colours)
			{
				boxhost::Rgb picture;
				const int background = cell.style == CellStyle::background &&
				                               boxhost::backgroundColour(column, row, picture)
				                           ? nearestColour(picture)
				                           : -1;
				pair = std::max(0, alloc_pair(styleForeground(cell.style), background));
			}
			attr_set(styleAttributes(cell.style), static_cast<short>(pair), nullptr);
			mvaddnstr(row, column, cell.glyph, cell.size);
		}
	paintHelpLine();
	refresh();
	term.drawn = boxhost::screenGeneration();
	term.repaint = term.helpChanged = false;
}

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
		term.repaint = true;
		return;
	default:
		return;
	}
}

void character(wint_t c);

// The key of an escape sequence ncurses did not take as one: CSI (ESC [) or
// SS3 (ESC O) sequences as a terminal sends them in either cursor mode, also
// those typed before the keypad was set up ("\e[A", "\eOP", "\e[11~",
// "\e[[A"). False for a sequence that is no key here.
bool sequenceKey(bool csi, const std::string& parameters, wint_t final, boxhost::Key& key)
{
	static const std::pair<wint_t, boxhost::Key> letters[] = {
	    {'A', boxhost::Key::up},  {'B', boxhost::Key::down},  {'C', boxhost::Key::right},
	    {'D', boxhost::Key::left}, {'P', boxhost::Key::red},   {'Q', boxhost::Key::green},
	    {'R', boxhost::Key::yellow}, {'S', boxhost::Key::blue}, {'M', boxhost::Key::ok},
	};
	static const std::pair<const char*, boxhost::Key> tilde[] = {
	    {"11", boxhost::Key::red}, {"12", boxhost::Key::green}, {"13", boxhost::Key::yellow}, {"14", boxhost::Key::blue}};
	if (csi && final == '~')
	{
		const std::string number = parameters.substr(0, parameters.find(';'));
		for (const auto& [code, k] : tilde)
			if (number == code)
				return key = k, true;
		return false;
	}
	// "\e[M" is a mouse report, not keypad Enter.
	if (csi && final == 'M')
		return false;
	for (const auto& [letter, k] : letters)
		if (final == letter)
			return key = k, true;
	return false;
}

// After an Escape: a lone one is cancel; one that starts a sequence is that
// sequence's key, or nothing; one followed by a key that ncurses took whole
// (the Escape stood alone) is cancel and then that key. Meta+character
// sequences are dropped.
void escape()
{
	wint_t next;
	const int kind = get_wch(&next);
	if (kind == ERR)
		return boxhost::deliverKey(boxhost::Key::cancel);
	if (kind == KEY_CODE_YES || next == 27)
	{
		boxhost::deliverKey(boxhost::Key::cancel);
		return kind == KEY_CODE_YES ? functionKey(next) : character(next);
	}
	if (next != '[' && next != 'O')
		return;
	const bool csi = next == '[';
	std::string parameters;
	// Parameter and intermediate bytes, then the final byte; the linux
	// console's F1-F4 are "\e[[A" to "\e[[D". A sequence cut short, or
	// longer than any key's, is dropped.
	for (int taken = 0; taken < 16; ++taken)
	{
		wint_t c;
		if (get_wch(&c) != OK)
			return;
		if (csi && c >= 0x20 && c <= 0x3F)
		{
			parameters += static_cast<char>(c);
			continue;
		}
		if (csi && c == '[' && parameters.empty())
		{
			static const boxhost::Key colours[] = {boxhost::Key::red, boxhost::Key::green, boxhost::Key::yellow,
			                                       boxhost::Key::blue};
			wint_t letter;
			if (get_wch(&letter) == OK && letter >= 'A' && letter <= 'D')
				boxhost::deliverKey(colours[letter - 'A']);
			return;
		}
		boxhost::Key key;
		if (sequenceKey(csi, parameters, c, key))
			boxhost::deliverKey(key);
		return;
	}
}

void character(wint_t c)
{
	if (c == '\n' || c == '\r')
		return boxhost::deliverKey(boxhost::Key::ok);
	if (c == 27)
		return escape();
	if (c == 127 || c == 8)
		return backspace();
	if (c < 32 || !boxhost::editedField())
		return;
	char bytes[MB_LEN_MAX];
	std::mbstate_t state{};
	const size_t size = std::wcrtomb(bytes, static_cast<wchar_t>(c), &state);
	if (size != static_cast<size_t>(-1))
		boxhost::deliverText(std::string(bytes, size));
}

void readKeys(short revents)
{
	wint_t code;
	int kind;
	// A key may open a dialog whose nested loop reads the next keys itself.
	while (term.active && (kind = get_wch(&code)) != ERR)
	{
		// While the notice covers the screen a key would act unseen.
		if (tooSmall() && !(kind == KEY_CODE_YES && code == KEY_RESIZE))
		{
			term.keysIgnored = term.repaint = true;
			continue;
		}
		if (kind == KEY_CODE_YES)
			functionKey(code);
		else
			character(code);
	}
	if (term.active && (revents & (POLLHUP | POLLERR)))
	{
		eDebug("terminal: the terminal has gone; no more keys");
		term.loop->removeWatch(term.keyWatch);
		term.keyWatch = 0;
		kill(getpid(), SIGHUP); // the runner ends the host as for a hang-up

	}
}

// A notice on the help line for a few seconds: the plug-in's last error line,
// or a word from the host.
void showNotice(const std::string& text)
{
	term.routineNotice = isRoutine(text);
	term.notice = boxhost::printable(text);
	term.repaint = true;
	term.noticeTimer->start(noticeMs, true);
}

void onErrorLine(short)
{
	std::string line;
	if (boxhost::takeLastError(line))
		showNotice(line);
}

void onSoundStatus(short)
{
	boxhost::soundStatusSeen();
	term.helpChanged = true;
}

void onResizeSignal(int)
{
	const char byte = 0;
	(void)!write(term.resizePipe[1], &byte, 1);
}

// Redrawn at once at the terminal's new size.
void onResize(short)
{
	char bytes[16];
	while (read(term.resizePipe[0], bytes, sizeof bytes) > 0)
	{
	}
	winsize size{};
	if (ioctl(fileno(term.cursesOut), TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
		resizeterm(size.ws_row, size.ws_col);
	term.repaint = true;
}
} // namespace

bool boxhost::terminalStart(eMainloop& loop, std::string& error)
{
	if (term.active)
		return true;
	term.cursesOut = boxhost::hostOutput();
	if (!isatty(STDIN_FILENO) || !isatty(fileno(term.cursesOut)))
	{
		error = "the terminal front end needs a terminal on standard input and output (or use --script)";
		return false;
	}
	std::setlocale(LC_CTYPE, "");
	term.unicode = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
	term.screen = newterm(nullptr, term.cursesOut, stdin);
	if (!term.screen)
	{
		const char* const name = std::getenv("TERM");
		error = name && *name ? "cannot use the terminal TERM=" + boxhost::printable(name) +
		                            ": terminfo does not know it; use one it knows, such as xterm, or --script"
		                      : std::string("cannot use this terminal: TERM is not set; set it, or use --script");
		return false;
	}
	set_term(term.screen);
	// Without cursor addressing (TERM=dumb, a printing terminal) every row
	// would run into the next: refuse rather than smear the screen.
	const char* const moveCursor = tigetstr("cup");
	if (!moveCursor || moveCursor == reinterpret_cast<char*>(-1) || tigetflag("hc") > 0 || tigetflag("gn") > 0)
	{
		endwin();
		delscreen(term.screen);
		term.screen = nullptr;
		const char* const name = std::getenv("TERM");
		error = "this terminal (TERM=" + boxhost::printable(name ? name : "") +
		        ") cannot place the cursor; use one that can, such as xterm, or --script";
		return false;
	}
	cbreak();
	noecho();
	nonl();
	keypad(stdscr, TRUE);
	nodelay(stdscr, TRUE);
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
	term.noticeTimer = std::make_unique<eTimer>(&loop);
	term.noticeTimer->timeout.connect([] {
		term.notice.clear();
		term.repaint = true;
	});
	if (boxhost::errorNotifier() >= 0)
		term.errorWatch = loop.addWatch(boxhost::errorNotifier(), POLLIN, onErrorLine);
	if (boxhost::soundStatusNotifier() >= 0)
		term.soundWatch = loop.addWatch(boxhost::soundStatusNotifier(), POLLIN, onSoundStatus);
	if (pipe2(term.resizePipe, O_CLOEXEC | O_NONBLOCK) == 0)
	{
		term.resizeWatch = loop.addWatch(term.resizePipe[0], POLLIN, onResize);
		struct sigaction action = {};
		action.sa_handler = onResizeSignal;
		sigemptyset(&action.sa_mask);
		action.sa_flags = SA_RESTART;
		sigaction(SIGWINCH, &action, nullptr);
	}
	term.idleHook = loop.addIdleHook([] {
		if (term.repaint || term.helpChanged || term.drawn != screenGeneration())
			paint();
	});
	return true;
}

void boxhost::terminalStop()
{
	if (!term.active)
		return;
	term.active = false;
	if (term.keyWatch)
		term.loop->removeWatch(term.keyWatch);
	term.loop->removeIdleHook(term.idleHook);
	term.loop->removeWatch(term.errorWatch);
	if (term.soundWatch)
		term.loop->removeWatch(term.soundWatch);
	term.keyWatch = term.idleHook = term.errorWatch = term.soundWatch = 0;
	if (term.resizeWatch)
	{
		signal(SIGWINCH, SIG_DFL);
		term.loop->removeWatch(term.resizeWatch);
		term.resizeWatch = 0;
		close(term.resizePipe[0]);
		close(term.resizePipe[1]);
	}
	term.noticeTimer.reset();
	endwin();
	delscreen(term.screen);
	term.screen = nullptr;
}

void boxhost::terminalNotice(const std::string& text)
{
	if (term.active)
		showNotice(text);
}

void boxhost::terminalRestore()
{
	if (!term.active)
		return;
	term.active = false;
	endwin();
}

void boxhost::terminalSilent()
{
	term.silent = true;
	term.helpChanged = true;
}
