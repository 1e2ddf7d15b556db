/*
 * Arms a timer by entering it in its loop's map and stops it by taking it out; the loop does the
 * firing.
 */
#include "etimer.h"

#include "loop/mainloop_private.h"

eTimer::eTimer(eMainloop* context) : d(std::make_unique<Private>(*this, context ? context : eApp)) {}

eTimer::~eTimer()
{
	stop();
}

void eTimer::start(long msek, bool singleShot)
{
	// A restart must drop the old serial's entry, since addTimer() overwrites the serial.
	stop();
	d->interval = msek < 0 ? 0 : msek;
	d->singleShot = singleShot;
	d->deadline = LoopClock::now() + std::chrono::milliseconds(d->interval);
	d->loop->priv().addTimer(*d);
}

void eTimer::stop()
{
	// Zero also after the loop's destruction, so the loop is not touched then.
	if (d->serial)
		d->loop->priv().removeTimer(*d);
}

bool eTimer::isActive() const
{
	return d->serial != 0;
}
