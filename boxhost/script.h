#pragma once
// The headless mode's script, read by the main loop when it is idle: `key NAME`,
// `text STRING`, `sleep MS`, `screen`, blank lines and `#` comments. A line is
// taken only once the loop has nothing else to do, also inside a modal
// dialog's nested loop.
#include <functional>
#include <string>

#include "etimer.h"

class eMainloop;

namespace boxhost
{
class Script
{
public:
	// finish(status) ends the host: 2 for a bad line, 3 when the script ends
	// while the plug-in still runs. It does not return.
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

	std::function<void(int)> finish;
	eMainloop* loop = nullptr;
	int fd = -1;
	bool ownFd = false;
	int watch = 0;
	int hook = 0;
	bool atEnd = false;
	std::string pending; // read but not yet taken
	int lineNumber = 0;
	bool sleeping = false;
	eTimer sleepTimer{eApp};
	eTimer nextRound{eApp}; // keeps the loop awake for the next line
};
} // namespace boxhost
