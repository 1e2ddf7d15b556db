/*
 * Runs a script of commands against the host from its main loop. readMore collects bytes in
 * pending; onIdle cuts them into lines and runs commands until one has to let the loop go on: a
 * key, typed text, a sleep or an unmet wait. onEvents gathers the words of logged events, which a
 * wait consumes in order. Call open before attach, because attach watches the descriptor that open
 * sets. A bad line, an expired wait and the end of the script go through end().
 */
#include "front/script.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <sstream>

#include <algorithm>

#include "front/frontend.h"
#include "runner/hostlog.h"
#include "loop/mainloop.h"
#include "front/printable.h"

namespace
{
const char* const blanks = " \t";

bool parseMilliseconds(const std::string& text, long& ms)
{
	// At most nine digits, so 999999999 is the largest value and std::stol cannot overflow even a
	// 32-bit long.
	if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
		return false;
	ms = std::stol(text);
	return true;
}
} // namespace

boxhost::Script::Script(std::function<void(int status)> finish) : finish(std::move(finish))
{
	sleepTimer.timeout.connect([this] { sleeping = false; });
	waitTimer.timeout.connect([this] {
		std::cerr << "boxhost: script line " << lineNumber << ": wait " << awaited << " ran out after " << waitMs
		          << " ms" << std::endl;
		end(4);
	});
}

boxhost::Script::~Script()
{
	// The loop's callbacks hold this, so they must go before the object does; the loop must
	// therefore still exist here. watch is already 0 if the input has ended.
	if (loop)
	{
		if (watch)
			loop->removeWatch(watch);
		loop->removeWatch(eventWatch);
		loop->removeIdleHook(hook);
	}
	if (ownFd)
		close(fd);
}

bool boxhost::Script::open(const std::string& path, std::string& error)
{
	if (path == "-")
	{
		fd = 0;
		return true;
	}
	fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
	{
		error = path + ": " + std::strerror(errno);
		return false;
	}
	ownFd = true;
	return true;
}

void boxhost::Script::attach(eMainloop& mainloop)
{
	loop = &mainloop;
	watch = loop->addWatch(fd, POLLIN, [this](short revents) { readMore(revents); });
	hook = loop->addIdleHook([this] { onIdle(); });
	eventWatch = loop->addWatch(eventNotifier(), POLLIN, [this](short) { onEvents(); });
}

void boxhost::Script::onEvents()
{
	for (std::string& word : takeEventWords())
		heard.push_back(std::move(word));
	if (awaited.empty())
		return;
	// The event a wait takes is used up with those before it; the events
	// after it are there for the next line, also those that came before the
	// wait was taken.
	heardBefore.insert(heardBefore.end(), heard.begin(), heard.end());
	heard.clear();
	const auto found = std::find(heardBefore.begin(), heardBefore.end(), awaited);
	if (found == heardBefore.end())
		return;
	// With A, B, C heard and B awaited, A and B go and C stays, so a following wait for C succeeds
	// at once while one for A needs a new A.
	heardBefore.erase(heardBefore.begin(), found + 1);
	awaited.clear();
	waitTimer.stop();
	afterWait = true;
}

void boxhost::Script::startWait(const std::string& argument)
{
	const size_t wordEnd = argument.find_first_of(blanks);
	const std::string word = argument.substr(0, wordEnd);
	long ms = 10000;
	if (word.empty())
		return fail("wait needs the first word of a log line");
	if (wordEnd != std::string::npos && !parseMilliseconds(argument.substr(argument.find_first_not_of(blanks, wordEnd)), ms))
		return fail("wait takes a word and a number of milliseconds, not \"" + argument + "\"");
	awaited = word;
	waitMs = ms;
	waitTimer.start(ms, true);
	// The event may have been logged already, so look at once. awaited and the timer must be set
	// first, since a match clears the one and stops the other; a timer started after the match
	// would still end the script with status 4.
	onEvents();
}

void boxhost::Script::readMore(short revents)
{
	char buffer[4096];
	const ssize_t got = read(fd, buffer, sizeof buffer);
	if (got > 0)
	{
		pending.append(buffer, static_cast<size_t>(got));
		return;
	}
	if (got < 0 && (errno == EINTR || errno == EAGAIN))
		return;
	if (got < 0)
		std::cerr << "boxhost: reading the script: " << std::strerror(errno) << std::endl;
	// End of input, or a read error treated like it: what is already in pending still runs. A
	// descriptor at its end stays readable, so its watch would keep firing if left.
	atEnd = true;
	loop->removeWatch(watch);
	watch = 0;
}

bool boxhost::Script::takeLine(std::string& line)
{
	const size_t end = pending.find('\n');
	if (end == std::string::npos)
	{
		if (!atEnd || pending.empty())
			return false;
		line.swap(pending); // the last line need not end with a line break
		pending.clear();
	}
	else
	{
		line = pending.substr(0, end);
		pending.erase(0, end + 1);
	}
	if (!line.empty() && line.back() == '\r')
		line.pop_back();
	++lineNumber;
	return true;
}

void boxhost::Script::fail(const std::string& message)
{
	std::cerr << "boxhost: script line " << lineNumber << ": " << printable(message) << std::endl;
	end(2);
}

void boxhost::Script::end(int status)
{
	ended = true;
	finish(status);
}

// Re-entered from the nested loop of a dialog that a key opens: all state is
// updated before the key is delivered.
void boxhost::Script::onIdle()
{
	if (ended || sleeping || !awaited.empty())
		return;
	std::string line;
	while (!ended && takeLine(line))
	{
		const size_t start = line.find_first_not_of(blanks);
		if (start == std::string::npos || line[start] == '#')
			continue;
		// Events logged before this line was taken belong to the line before,
		// or after a wait, to the events after the one it took.
		onEvents();
		if (afterWait)
			heardBefore.insert(heardBefore.end(), heard.begin(), heard.end());
		else
			heardBefore.swap(heard);
		// After the swap heard holds the older batch, and after the insert it holds words already
		// copied; neither may count again.
		heard.clear();
		afterWait = false;
		const size_t wordEnd = line.find_first_of(blanks, start);
		// Without a blank after the command wordEnd is npos, and substr cuts the oversized length
		// at the line's end.
		const std::string command = line.substr(start, wordEnd - start);
		// The argument: after one blank for text, else without surrounding blanks.
		std::string argument = wordEnd == std::string::npos ? "" : line.substr(wordEnd + 1);
		if (command != "text")
		{
			const size_t first = argument.find_first_not_of(blanks);
			argument = first == std::string::npos
			               ? ""
			               : argument.substr(first, argument.find_last_not_of(blanks) - first + 1);
		}

		if (command == "key")
		{
			Key key;
			if (!keyFromName(argument, key))
				return fail("unknown key \"" + argument +
				            "\" (up, down, left, right, ok, cancel, red, green, yellow, blue)");
			// Started before delivery, because deliverKey may stay inside a dialog's nested loop;
			// the timer wakes that loop, so its idle round can take the next line.
			nextRound.start(0, true);
			deliverKey(key);
			return;
		}
		if (command == "text")
		{
			if (wordEnd == std::string::npos)
				return fail("text needs the text to type");
			nextRound.start(0, true);
			deliverText(argument);
			return;
		}
		if (command == "sleep")
		{
			long ms = 0;
			if (!parseMilliseconds(argument, ms))
				return fail("sleep needs a number of milliseconds, not \"" + argument + "\"");
			sleeping = true;
			sleepTimer.start(ms, true);
			return;
		}
		if (command == "wait")
		{
			startWait(argument);
			// A match found at once, or a failed line, leaves awaited empty; after a failure ended
			// stops the loop.
			if (!awaited.empty())
				return;
			continue;
		}
		if (command == "screen")
		{
			if (!argument.empty())
				return fail("screen takes no argument");
			std::ostringstream picture;
			printScreen(picture);
			std::string text = picture.str();
			if (!text.empty() && text.back() != '\n')
				text += '\n';
			std::cout << "--- screen ---\n" << text << "--- end ---" << std::endl;
			continue;
		}
		return fail("unknown command \"" + command + "\" (key, text, sleep, wait, screen)");
	}
	// Reached once the lines are used up. A sleep or wait on the last line finishes first, as
	// onIdle returns early during it.
	if (atEnd && !ended)
	{
		std::cerr << "boxhost: the script ended while the plug-in was still running" << std::endl;
		end(3);
	}
}
