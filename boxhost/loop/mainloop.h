#pragma once
// The box host's main loop: one GUI thread sleeping in poll() on key input,
// timers and child processes. exec() of a widget runs it nested.
#include <functional>
#include <memory>

class eMainloop
{
public:
	eMainloop();
	~eMainloop();
	eMainloop(const eMainloop&) = delete;
	eMainloop& operator=(const eMainloop&) = delete;

	// Runs until exit_loop() is called for this nesting level; returns its code.
	int enter_loop();
	void exit_loop(int code);
	int looplevel() const;

	// Calls back with poll's revents whenever fd is ready for events.
	int addWatch(int fd, short events, std::function<void(short revents)> callback);
	void removeWatch(int id);

	// Called whenever the loop has nothing ready (no fd, no due timer, no ended
	// child), right before it would sleep; a hook may deliver keys or redraw.
	int addIdleHook(std::function<void()> hook);
	void removeIdleHook(int id);

	struct Private;
	Private& priv() { return *d; }

private:
	std::unique_ptr<Private> d;
};
