#pragma once
// The headless mode's script, read by the main loop when it is idle: `key NAME`,
// `text STRING`, `sleep MS`, `wait WORD [MS]`, `screen`, blank lines and `#`
// comments. A line is taken only once the loop has nothing else to do, also
// inside a modal dialog's nested loop.
#include <functional>
#include <string>
#include <vector>

#include "etimer.h"

class eMainloop;

namespace boxhost
{
class Script
{
public:
	// finish(status) ends the host: 2 for a bad line, 3 when the script ends
	// while the plug-in still runs, 4 when a wait runs out. No line is taken
	// after it.
	explicit Script(std::function<void(int status)> finish);
	~Script();
	Script(const Script&) = delete;
	Script& operator=(const Script&) = delete;

	// path "-" is standard input.
	bool open(const std::string& path, std::string& error);
	void attach(eMainloop& loop);

private:
	void readMore(short revents);
	bool takeLine(std::string& line);
	void onIdle();
	void fail(const std::string& message);
	void end(int status);
	void startWait(const std::string& argument);
	void onEvents();

	std::function<void(int)> finish;
	eMainloop* loop = nullptr;
	int fd = -1;
	bool ownFd = false;
	int watch = 0;
	int hook = 0;
	bool atEnd = false;
	bool ended = false; // finish has been called
	std::string pending; // read but not yet taken
	int lineNumber = 0;
	bool sleeping = false;
	eTimer sleepTimer{eApp};
	int eventWatch = 0;
	// The first words of the events logged since the current line was taken,
	// and those before it since the previous line was taken. A wait takes the
	// event it waited for and those before it; the rest stay for the next line.
	std::vector<std::string> heard;
	std::vector<std::string> heardBefore;
	bool afterWait = false; // the last line was a wait that took its event
	std::string awaited; // the word a running wait is for
	long waitMs = 0;
	eTimer waitTimer{eApp};
	eTimer nextRound{eApp}; // keeps the loop awake for the next line
};
} // namespace boxhost
