/*
 * Mounts a helper program's file system on a new temporary folder and steers it with text lines
 * over two pipes. The constructor waits for "ready"; after that command() sends a line and reads
 * until the helper answers it. Reports of held reads arrive between the answers, so command() and
 * waitHeld() share the counter heldSeen.
 */
#include "support/stallfs.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

using Clock = std::chrono::steady_clock;

StallFs::StallFs(const std::string& backingDir)
{
	// Checked before anything is created, so this throw leaves nothing to clean up. Unavailable
	// lets a caller tell a machine without FUSE from a real failure.
	if (access("/dev/fuse", R_OK | W_OK) != 0)
		throw Unavailable("no usable /dev/fuse on this machine: the stalling file system cannot be mounted");
	const char* base = std::getenv("TMPDIR");
	std::string pattern = std::string(base && *base ? base : "/tmp") + "/vove-stallfs-XXXXXX";
	if (!mkdtemp(pattern.data()))
		throw std::runtime_error("mkdtemp failed");
	mount = pattern;
	// mkdtemp makes the folder for its owner alone; this lets other users reach it too.
	chmod(mount.c_str(), 0755);
	// Its complaints (and libfuse's) go to the test's standard error.
	helper = std::make_unique<Child>(std::vector<std::string>{VOVE_STALLFS, backingDir, mount}, commands.read,
	                                 events.write, STDERR_FILENO);
	// The helper's exit cannot show as the end of `events` while this process holds a write end.
	commands.closeRead();
	events.closeWrite();
	reader = std::make_unique<LineReader>(events.read);
	std::string first;
	try
	{
		first = nextLine(60, "the mount");
	}
	catch (const std::runtime_error&)
	{
		first = "error the helper ended";
	}
	if (first == "ready")
		return;
	// The destructor does not run when a constructor throws, so the helper and the folder are
	// dealt with here.
	commands.closeWrite();
	const int status = helper->stop();
	rmdir(mount.c_str());
	// The first word is cut off: "error no access" is reported as "no access". A line without a
	// space stays whole, as npos + 1 is 0.
	if (status == 2)
		throw Unavailable("FUSE mounting is not permitted here: " + first.substr(first.find(' ') + 1));
	throw std::runtime_error("vove_stallfs: " + first + " (status " + std::to_string(status) + ")");
}

StallFs::~StallFs()
{
	// The end of its input: the helper releases every read, unmounts and ends.
	commands.closeWrite();
	if (!helper->waitEnd(std::chrono::seconds(30)))
	{
		helper->stop(std::chrono::seconds(1));
		// A helper that was killed leaves a dead mount behind.
		if (geteuid() == 0)
			umount2(mount.c_str(), MNT_DETACH);
		else
			Child({"fusermount3", "-u", "-z", "-q", mount}).waitEnd(std::chrono::seconds(30));
	}
	// rmdir takes only an empty folder that is no mount point, so it must come after the unmount.
	rmdir(mount.c_str());
}

std::string StallFs::nextLine(int boundSeconds, const std::string& waitingFor)
{
	const auto line = reader->next(Clock::now() + std::chrono::seconds(boundSeconds));
	if (!line)
		throw std::runtime_error("vove_stallfs: no answer in " + std::to_string(boundSeconds) +
		                         " s while waiting for " + waitingFor);
	return *line;
}

void StallFs::command(const std::string& line)
{
	const std::string text = line + "\n";
	// A partly written line counts as a failure too.
	if (::write(commands.write, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
		throw std::runtime_error("vove_stallfs: cannot send " + line);
	for (;;)
	{
		const std::string answer = nextLine(60, line);
		if (answer == "ok")
			return;
		if (answer.rfind("error", 0) == 0)
			throw std::runtime_error("vove_stallfs: " + line + ": " + answer);
		// This line reports a read, not the answer to the command. It is counted, or a later
		// waitHeld() would wait for a report already consumed.
		if (answer.rfind("held ", 0) == 0)
			++heldSeen;
	}
}

void StallFs::holdReadsAt(const std::string& name, long long offset)
{
	command("hold " + std::to_string(offset) + " " + name);
}

void StallFs::waitHeld(int boundSeconds)
{
	// A report counted earlier ends the wait without reading: heldSeen goes from 1 to 0. The bound
	// applies to each line read, not to the whole wait.
	while (heldSeen == 0)
	{
		if (nextLine(boundSeconds, "a held read").rfind("held ", 0) == 0)
			++heldSeen;
	}
	--heldSeen;
}

void StallFs::release() { command("release"); }

void StallFs::stallEvery(int stallMs, int everyMs) { command("stall " + std::to_string(stallMs) + " " + std::to_string(everyMs)); }
