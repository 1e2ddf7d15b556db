#pragma once
// A test file system whose reads stall on demand: a read-only FUSE
// pass-through of a backing folder, mounted in a temporary folder of its own
// by a child process (vove_stallfs). A read can be held until the test
// releases it; while one is held, every read of the mount waits, as on a
// medium that stopped answering. For benchmarks it can also stall for a while
// at a steady period.
//
//   VOVE_STALLFS_OR_SKIP(fs, backing.path());
//   fs->holdReadsAt("music/a.mp3", 300000);
//   ... start the player on fs->path("music/a.mp3") ...
//   fs->waitHeld();          // a read is held now
//   ... check what the player does meanwhile ...
//   fs->release();
#include <memory>
#include <stdexcept>
#include <string>

#include "support/child.h"

class StallFs
{
public:
	// Thrown when this machine has no FUSE (/dev/fuse missing) or does not
	// permit mounting it; every other failure is a std::runtime_error.
	struct Unavailable : std::runtime_error
	{
		using std::runtime_error::runtime_error;
	};

	// Mounts the pass-through of backingDir; returns once it answers.
	explicit StallFs(const std::string& backingDir);
	// Releases held reads, removes the mount and its folder, ends the child.
	~StallFs();
	StallFs(const StallFs&) = delete;
	StallFs& operator=(const StallFs&) = delete;

	const std::string& mountPoint() const { return mount; }
	// The path in the mount of `name` (a path below the backing folder).
	std::string path(const std::string& name) const { return mount + "/" + name; }

	// The next read of `name` that covers byte `offset` is held (and with it
	// every other read of the mount) until release(). Armed when this returns.
	void holdReadsAt(const std::string& name, long long offset);
	// Returns when a read is being held (a hold armed before has fired);
	// throws after `boundSeconds`, a bound against a test that hangs.
	void waitHeld(int boundSeconds = 120);
	// Held reads go on, and later ones are no longer held.
	void release();
	// From the next read on, every `everyMs` of reading, reads wait `stallMs`
	// (benchmarks: a disk spinning up now and then). stallMs 0 stops it.
	void stallEvery(int stallMs, int everyMs);

	// The child's process id (for tests of a process that must not hang on it).
	pid_t pid() const { return helper->pid(); }

private:
	// Sends one command and waits for its answer; events read meanwhile are kept.
	void command(const std::string& line);
	std::string nextLine(int boundSeconds, const std::string& waitingFor);

	std::string mount;
	Pipe commands, events;
	std::unique_ptr<Child> helper;
	std::unique_ptr<LineReader> reader;
	int heldSeen = 0; // "held" events read while waiting for something else
};

// Declares `std::unique_ptr<StallFs> var` mounted over `backing`, or skips the
// test (with the reason) where FUSE is not available.
#define VOVE_STALLFS_OR_SKIP(var, backing)                                                                    \
	std::unique_ptr<StallFs> var;                                                                           \
	try                                                                                                       \
	{                                                                                                         \
		var = std::make_unique<StallFs>(backing);                                                           \
	}                                                                                                         \
	catch (const StallFs::Unavailable& unavailable)                                                          \
	{                                                                                                         \
		GTEST_SKIP() << unavailable.what();                                                               \
	}
