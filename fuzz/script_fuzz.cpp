// The box host's script reader on a script holding the input, run by the real
// main loop until the script ends or fails. No plug-in window is open, so keys
// and texts reach nothing. Sleeps and waits are cut short: whenever the loop
// would wait, every timer is made due, so a run takes no wall time and does not
// depend on the clock.
#include <cstdlib>
#include <string>

#include "fuzz/memfile.h"
#include "loop/mainloop.h"
#include "loop/mainloop_private.h"
#include "front/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static MemFile file("script");
	file.fill(data, size);
	boxhost::Script script([](int status) { eApp->exit_loop(status); });
	std::string error;
	if (!script.open(file.path(), error))
		std::abort();
	script.attach(*eApp);
	const int hurry = eApp->addIdleHook([] {
		for (auto& [serial, timer] : eApp->priv().timers)
			timer->deadline = LoopClock::now();
	});
	eApp->enter_loop();
	eApp->removeIdleHook(hurry);
	return 0;
}
