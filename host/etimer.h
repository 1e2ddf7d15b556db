#pragma once
// Timers run on the host's main loop (eApp) and fire from it.
#include <memory>

#include "sigc_compat.h"

class eMainloop;
extern eMainloop* eApp;

class eTimer
{
public:
	explicit eTimer(eMainloop* context);
	~eTimer();
	eTimer(const eTimer&) = delete;
	eTimer& operator=(const eTimer&) = delete;

	// Fires after msek milliseconds, once or every msek milliseconds.
	void start(long msek, bool singleShot = false);
	void stop();
	bool isActive() const;
	sigc::signal<void()> timeout;

	struct Private;

private:
	std::unique_ptr<Private> d;
};
