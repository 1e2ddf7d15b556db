#pragma once
// A program (the box host) run as a real child on a pseudo-terminal: what it
// draws is read from the terminal's other side, keys are written to it.
#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

class PtyHost
{
public:
	// Starts argv on a terminal of columns x rows, with env added to its
	// environment (TERM, the probe plug-in's part, ...).
	PtyHost(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
	        unsigned short columns = 80, unsigned short rows = 24);
	~PtyHost();
	PtyHost(const PtyHost&) = delete;
	PtyHost& operator=(const PtyHost&) = delete;

	bool started() const { return pid > 0 && master >= 0; }

	// Reads what the program draws until `text` has come after the text found
	// last; false when the terminal closed first or a minute went by (the
	// guard against a hang, not a pace).
	bool readUntil(const std::string& text);
	// Reads until done() holds. A condition outside the terminal (a log file)
	// is looked at again every lookMs while nothing is drawn.
	bool readUntil(const std::function<bool()>& done, int lookMs = -1);

	void type(const std::string& keys);
	// Sends the program signal `number`.
	void signal(int number);
	// A new size; the program gets SIGWINCH.
	void resize(unsigned short columns, unsigned short rows);

	// Everything left on the terminal, then the exit status (128 + signal); a
	// program still running a minute later is ended and counts as killed.
	int finish();

	std::string seen; // everything drawn so far

private:
	pid_t pid = -1;
	int master = -1;
	size_t from = 0;
	bool closed = false;
};
