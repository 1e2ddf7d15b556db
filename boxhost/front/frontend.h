#pragma once
// What the runner needs from the widget side of the box host: key delivery,
// the text picture of the screen, the TV background and the terminal front end.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

class eMainloop;

namespace boxhost
{
enum class Key
{
	up,
	down,
	left,
	right,
	ok,
	cancel,
	red,
	green,
	yellow,
	blue,
};

// "up", "down", ..., "blue"; false for an unknown name.
bool keyFromName(const std::string& name, Key& key);

// A key press for the active window: the innermost running modal window, else
// the topmost shown window. Colour keys select the widget with that shortcut;
// the rest become action events.
void deliverKey(Key key);

// Typed characters for the text field being edited; ignored when none is.
void deliverText(const std::string& text);

// The screen as text, one line per character row (80 x 24 cells for the
// 720 x 576 screen); in the window keys go to, the focused widget, or the
// selected row of a focused list box, is marked with '>' just before its text;
// hidden widgets are not drawn.
void printScreen(std::ostream& out);

// The still picture behind the windows, in RGB, any size (scaled to the screen).
struct RgbImage
{
	int width = 0;
	int height = 0;
	std::vector<uint8_t> rgb; // width * height * 3 bytes
};
void setBackground(const RgbImage& image);

// Interactive front end on the terminal (ncurses): draws the screen when the
// loop is idle and turns key presses into deliverKey/deliverText.
bool terminalStart(eMainloop& loop, std::string& error);
void terminalStop();
// Puts the terminal back and shows what was printed, leaving the loop alone:
// for leaving the host from another thread while the GUI thread is blocked.
void terminalRestore();
// Shown on the help line for a few seconds.
void terminalNotice(const std::string& text);
// Without a sound card the help line says, while sound plays, that it is silent.
void terminalSilent();
} // namespace boxhost
