#pragma once
// Runs a command as a child process, without a shell (the command text is split
// at blanks). When the child ends, appClosed is emitted from the main loop with
// its exit status. Destroying the container kills and reaps a running child and
// emits nothing afterwards; it may be destroyed from inside its own appClosed.
#include <memory>

#include "estring.h"
#include "sigc_compat.h"

class eConsoleAppContainer : public SigC::ObjectBase
{
public:
	explicit eConsoleAppContainer(const eString& command);
	~eConsoleAppContainer();
	eConsoleAppContainer(const eConsoleAppContainer&) = delete;
	eConsoleAppContainer& operator=(const eConsoleAppContainer&) = delete;

	bool running() const;
	int getPid() const; // -1 when the child could not be started or has ended
	void kill();        // ends the child with SIGKILL; appClosed follows from the loop
	sigc::signal<void(int)> appClosed;

	struct Private;

private:
	std::unique_ptr<Private> d;
};
