/*
 * Ties timers, watches and nested loops together by number: an armed timer sits in its loop's map
 * under a nonzero serial, and each round looks entries up again before calling them.
 */
#pragma once
// Bookkeeping shared by the main loop and its timers.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "etimer.h"
#include "loop/mainloop.h"

using LoopClock = std::chrono::steady_clock;

struct eTimer::Private
{
	Private(eTimer& owner, eMainloop* loop) : owner(owner), loop(loop) {}
	eTimer& owner;
	eMainloop* loop;
	LoopClock::time_point deadline;
	long interval = 0;
	bool singleShot = false;
	uint64_t serial = 0; // its place in the loop's timer list; 0 while stopped
};

struct eMainloop::Private
{
	struct Watch
	{
		int fd;
		short events;
		// Shared, so the copy pollOnce holds survives a callback that removes its own watch.
		std::shared_ptr<std::function<void(short)>> callback;
	};
	// One running enter_loop().
	struct Level
	{
		bool exit = false;
		int code = 0;
	};

	std::map<int, Watch> watches;
	std::map<int, std::shared_ptr<std::function<void()>>> idleHooks;
	std::map<uint64_t, eTimer::Private*> timers;
	// Innermost last; the pointers are to locals of the running enter_loop() calls.
	std::vector<Level*> levels;
	int nextId = 1;
	uint64_t nextSerial = 1;

	void addTimer(eTimer::Private& timer);
	void removeTimer(eTimer::Private& timer);
	bool fireDueTimers(const Level& level);
	bool pollOnce(int timeoutMs, const Level& level);
	void runIdleHooks(const Level& level);
	// Gives -1 without timers, so that pollOnce sleeps with no time limit.
	int msToNextTimer() const;
};
