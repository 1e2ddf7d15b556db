#include "loop/mainloop.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "edebug.h"
#include "loop/mainloop_private.h"
#include "runner/hostlog.h"

// The GUI loop exists before main() so that windows, timers and child
// processes can be made without any set-up (unit tests do). Never destroyed:
// timers and children of the plug-in may outlive main().
eMainloop* eApp = new eMainloop;

eMainloop::eMainloop() : d(std::make_unique<Private>()) {}

eMainloop::~eMainloop()
{
	// Timers that outlive their loop are left stopped, not dangling.
	for (auto& [serial, timer] : d->timers)
		timer->serial = 0;
}

int eMainloop::enter_loop()
{
	Private::Level level;
	d->levels.push_back(&level);
	while (!level.exit)
	{
		bool busy = d->fireDueTimers(level);
		if (level.exit)
			break;
		busy = d->pollOnce(0, level) || busy;
		if (level.exit || busy)
			continue;
		d->runIdleHooks(level);
		if (level.exit)
			break;
		d->pollOnce(d->msToNextTimer(), level);
	}
	d->levels.pop_back();
	return level.code;
}

void eMainloop::exit_loop(int code)
{
	if (d->levels.empty())
		return;
	Private::Level& innermost = *d->levels.back();
	innermost.exit = true;
	innermost.code = code;
}

int eMainloop::looplevel() const
{
	return static_cast<int>(d->levels.size());
}

int eMainloop::addWatch(int fd, short events, std::function<void(short revents)> callback)
{
	const int id = d->nextId++;
	d->watches[id] = {fd, events, std::make_shared<std::function<void(short)>>(std::move(callback))};
	return id;
}

void eMainloop::removeWatch(int id)
{
	d->watches.erase(id);
}

int eMainloop::addIdleHook(std::function<void()> hook)
{
	const int id = d->nextId++;
	d->idleHooks[id] = std::make_shared<std::function<void()>>(std::move(hook));
	return id;
}

void eMainloop::removeIdleHook(int id)
{
	d->idleHooks.erase(id);
}

void eMainloop::Private::addTimer(eTimer::Private& timer)
{
	timer.serial = nextSerial++;
	timers[timer.serial] = &timer;
}

void eMainloop::Private::removeTimer(eTimer::Private& timer)
{
	timers.erase(timer.serial);
	timer.serial = 0;
}

// Fires each timer that was due when this round began, at most once, earliest
// first. A handler may stop, restart or delete any timer, or run a nested loop.
bool eMainloop::Private::fireDueTimers(const Level& level)
{
	const LoopClock::time_point now = LoopClock::now();
	std::vector<std::pair<LoopClock::time_point, uint64_t>> due;
	for (const auto& [serial, timer] : timers)
		if (timer->deadline <= now)
			due.emplace_back(timer->deadline, serial);
	std::sort(due.begin(), due.end());

	bool fired = false;
	for (const auto& entry : due)
	{
		const auto found = timers.find(entry.second);
		if (found == timers.end() || found->second->deadline > now)
			continue; // stopped or restarted by an earlier handler
		eTimer::Private& timer = *found->second;
		if (timer.singleShot)
			removeTimer(timer);
		else
		{
			// Scripts wait for a repeating timer's rounds where they need time
			// to pass in the plug-in (wait tick), not for a length of time.
			boxhost::logEvent("tick %ld", timer.interval);
			const LoopClock::time_point later = LoopClock::now();
			timer.deadline += std::chrono::milliseconds(timer.interval);
			if (timer.deadline <= later) // fell behind: no burst of catch-up calls
				timer.deadline = later + std::chrono::milliseconds(timer.interval);
		}
		fired = true;
		timer.owner.timeout.emit(); // the timer may be gone after this
		if (level.exit)
			break;
	}
	return fired;
}

bool eMainloop::Private::pollOnce(int timeoutMs, const Level& level)
{
	std::vector<pollfd> fds;
	std::vector<int> ids;
	fds.reserve(watches.size());
	ids.reserve(watches.size());
	for (const auto& [id, watch] : watches)
	{
		fds.push_back({watch.fd, watch.events, 0});
		ids.push_back(id);
	}
	// SIGCHLD is blocked in the host's threads, where it would break their
	// waits, and taken only here, while the loop sleeps.
	sigset_t sleeping;
	pthread_sigmask(SIG_SETMASK, nullptr, &sleeping);
	sigdelset(&sleeping, SIGCHLD);
	const timespec wait = {timeoutMs / 1000, timeoutMs % 1000 * 1000000L};
	const int ready = ppoll(fds.data(), fds.size(), timeoutMs < 0 ? nullptr : &wait, &sleeping);
	if (ready <= 0)
	{
		if (ready < 0 && errno != EINTR)
			eDebug("main loop: poll failed (errno %d)", errno);
		return false;
	}
	for (size_t i = 0; i < fds.size(); ++i)
	{
		if (!fds[i].revents)
			continue;
		const auto found = watches.find(ids[i]);
		if (found == watches.end() || found->second.fd != fds[i].fd)
			continue; // removed by an earlier callback
		const auto callback = found->second.callback;
		if (fds[i].revents & POLLNVAL)
		{
			// A closed descriptor would wake the loop for ever.
			eDebug("main loop: descriptor %d was closed while watched", fds[i].fd);
			watches.erase(found);
		}
		(*callback)(fds[i].revents);
		if (level.exit)
			break;
	}
	return true;
}

void eMainloop::Private::runIdleHooks(const Level& level)
{
	std::vector<std::pair<int, std::shared_ptr<std::function<void()>>>> hooks(idleHooks.begin(), idleHooks.end());
	for (const auto& [id, hook] : hooks)
	{
		const auto found = idleHooks.find(id);
		if (found == idleHooks.end() || found->second != hook)
			continue;
		(*hook)();
		if (level.exit)
			break;
	}
}

int eMainloop::Private::msToNextTimer() const
{
	if (timers.empty())
		return -1;
	LoopClock::time_point next = LoopClock::time_point::max();
	for (const auto& [serial, timer] : timers)
		next = std::min(next, timer->deadline);
	const auto wait = next - LoopClock::now();
	if (wait <= LoopClock::duration::zero())
		return 0;
	// Round up: waking a little early would only mean a second sleep.
	const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
	return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}
