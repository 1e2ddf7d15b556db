// The box host's main loop: timers, nested loops, child processes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <poll.h>
#include <memory>
#include <vector>

#include "econsole.h"
#include "etimer.h"
#include "loop/mainloop.h"
#include "support/stallfs.h"
#include "support/tempdir.h"

namespace
{
using Clock = std::chrono::steady_clock;

// Ends the current loop level after ms, so that a broken test fails instead of hanging.
class Deadline
{
public:
	explicit Deadline(long ms)
	{
		timer.timeout.connect([this] {
			expired = true;
			eApp->exit_loop(-99);
		});
		timer.start(ms, true);
	}
	bool expired = false;

private:
	eTimer timer{eApp};
};

bool processGone(pid_t pid)
{
	return ::kill(pid, 0) < 0 && errno == ESRCH;
}

// The state letter of a process ('S' sleeping, 'R' running, ...).
char procState(pid_t pid)
{
	std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
	std::string text;
	std::getline(stat, text);
	const size_t close = text.rfind(')');
	return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

// The read and write calls a process has made.
long systemCalls(pid_t pid)
{
	std::ifstream io("/proc/" + std::to_string(pid) + "/io");
	std::string name;
	long count = 0, total = 0;
	while (io >> name >> count)
		if (name == "syscr:" || name == "syscw:")
			total += count;
	return total;
}
} // namespace

TEST(Loop, TimersFireInDeadlineOrderAndSingleShotsOnce)
{
	std::vector<int> fired;
	eTimer late(eApp), early(eApp), periodic(eApp), stopped(eApp), end(eApp);
	// The loop ends once the periodic timer has fired three times and the
	// latest single shot once, whenever that is: a pause of the process only
	// makes the timers due together. What fires after that shows in a second
	// round that runs until the loop is idle.
	const auto endWhenDone = [&] {
		if (std::count(fired.begin(), fired.end(), 1) == 3 && std::count(fired.begin(), fired.end(), 30) > 0)
			end.start(0, true);
	};
	late.timeout.connect([&] {
		fired.push_back(30);
		endWhenDone();
	});
	early.timeout.connect([&] { fired.push_back(10); });
	periodic.timeout.connect([&] {
		fired.push_back(1);
		if (std::count(fired.begin(), fired.end(), 1) == 3)
			periodic.stop();
		endWhenDone();
	});
	stopped.timeout.connect([&] { fired.push_back(-1); });
	late.start(30, true);
	early.start(10, true);
	periodic.start(5);
	stopped.start(1, true);
	stopped.stop();

	end.timeout.connect([] { eApp->exit_loop(7); });
	Deadline stop(10000);
	EXPECT_EQ(eApp->enter_loop(), 7);
	const int idle = eApp->addIdleHook([] { eApp->exit_loop(0); });
	eApp->enter_loop();
	eApp->removeIdleHook(idle);
	EXPECT_FALSE(stop.expired);

	EXPECT_EQ(std::count(fired.begin(), fired.end(), 1), 3);
	EXPECT_EQ(std::count(fired.begin(), fired.end(), 10), 1);
	EXPECT_EQ(std::count(fired.begin(), fired.end(), 30), 1);
	EXPECT_EQ(std::count(fired.begin(), fired.end(), -1), 0);
	const auto at10 = std::find(fired.begin(), fired.end(), 10);
	EXPECT_LT(at10, std::find(fired.begin(), fired.end(), 30));
	EXPECT_FALSE(late.isActive());
	EXPECT_FALSE(periodic.isActive());
}

TEST(Loop, TimerDeletedByAnEarlierHandlerDoesNotFire)
{
	auto victim = std::make_unique<eTimer>(eApp);
	bool victimFired = false;
	victim->timeout.connect([&] { victimFired = true; });
	eTimer killer(eApp), end(eApp);
	end.timeout.connect([] { eApp->exit_loop(0); });
	killer.timeout.connect([&] {
		victim.reset();
		end.start(0, true); // due after the victim would have been
	});
	killer.start(0, true);
	victim->start(0, true);
	Deadline stop(10000);
	eApp->enter_loop();
	EXPECT_FALSE(stop.expired);
	EXPECT_FALSE(victimFired);
}

TEST(Loop, NestedLoopsEndInnermostFirst)
{
	std::vector<int> order;
	eTimer outerTimer(eApp), innerExit(eApp), outerExit(eApp);
	innerExit.timeout.connect([] { eApp->exit_loop(2); });
	outerExit.timeout.connect([] { eApp->exit_loop(1); });
	outerTimer.timeout.connect([&] {
		EXPECT_EQ(eApp->looplevel(), 1);
		innerExit.start(5, true);
		const int inner = eApp->enter_loop(); // a modal dialog's loop
		order.push_back(inner);
		EXPECT_EQ(eApp->looplevel(), 1);
		outerExit.start(5, true);
	});
	outerTimer.start(0, true);
	order.push_back(eApp->enter_loop());
	EXPECT_EQ(order, (std::vector<int>{2, 1}));
	EXPECT_EQ(eApp->looplevel(), 0);
}

TEST(Loop, WatchAndIdleHookRunFromTheLoop)
{
	int fds[2];
	ASSERT_EQ(pipe(fds), 0);
	std::string got;
	const int watch = eApp->addWatch(fds[0], POLLIN, [&](short) {
		char c;
		if (read(fds[0], &c, 1) == 1)
			got += c;
		if (got == "ab")
			eApp->exit_loop(0);
	});
	int idleRounds = 0;
	const int hook = eApp->addIdleHook([&] {
		// Idle: nothing ready. Feed the next byte, as the script reader does.
		if (++idleRounds <= 2)
		{
			ASSERT_EQ(write(fds[1], idleRounds == 1 ? "a" : "b", 1), 1);
		}
	});
	Deadline stop(10000);
	eApp->enter_loop();
	eApp->removeWatch(watch);
	eApp->removeIdleHook(hook);
	close(fds[0]);
	close(fds[1]);
	EXPECT_FALSE(stop.expired);
	EXPECT_EQ(got, "ab");
}

struct ChildCase
{
	const char* name;
	const char* command;
	int status;
};

class ChildEnd : public ::testing::TestWithParam<ChildCase>
{
};

TEST_P(ChildEnd, ClosedSignalComesFromTheLoopWithTheStatus)
{
	eConsoleAppContainer app(GetParam().command);
	int status = -1000;
	int level = -1;
	app.appClosed.connect([&](int s) {
		status = s;
		level = eApp->looplevel();
		eApp->exit_loop(0);
	});
	EXPECT_EQ(status, -1000); // never from inside the constructor
	Deadline stop(10000);
	eApp->enter_loop();
	EXPECT_FALSE(stop.expired);
	EXPECT_EQ(status, GetParam().status);
	EXPECT_EQ(level, 1);
	EXPECT_FALSE(app.running());
}

INSTANTIATE_TEST_SUITE_P(Commands, ChildEnd,
                         ::testing::Values(ChildCase{"True", "/bin/true", 0}, ChildCase{"False", "/bin/false", 1},
                                           // no shell: the words reach the program as they are
                                           ChildCase{"Words", "/usr/bin/test a = a", 0},
                                           ChildCase{"SemicolonIsAWord", "/usr/bin/test a;b = a;b", 0},
                                           ChildCase{"NoSuchProgram", "/no/such/program", 127}),
                         [](const ::testing::TestParamInfo<ChildCase>& info) { return std::string(info.param.name); });

TEST(Child, CatOfDevZeroSleepsUntilKilled)
{
	eConsoleAppContainer app("/bin/cat /dev/zero");
	ASSERT_TRUE(app.running());
	const pid_t pid = app.getPid();
	bool closed = false;
	app.appClosed.connect([&](int) {
		closed = true;
		eApp->exit_loop(0);
	});
	// Its output pipe fills and is never drained: cat blocks in a write, the
	// loop goes on. The loop runs until cat sleeps; then comes the one fixed
	// window here, twenty rounds of a 5 ms timer, in which a cost is measured:
	// cat's system calls, none while it sleeps. A loop that read its output
	// would let it go on reading and writing. A pause of this process only
	// lengthens the window.
	long calls = -1;
	int rounds = 0;
	eTimer look(eApp);
	look.timeout.connect([&] {
		if (calls < 0)
		{
			if (procState(pid) == 'S')
				calls = systemCalls(pid);
		}
		else if (++rounds == 20)
			eApp->exit_loop(0);
	});
	look.start(5);
	Deadline stop(10000);
	eApp->enter_loop();
	look.stop();
	EXPECT_FALSE(stop.expired);
	EXPECT_GT(calls, 0) << "cat has read /dev/zero";
	EXPECT_FALSE(closed);
	EXPECT_FALSE(processGone(pid));
	EXPECT_EQ(procState(pid), 'S');
	EXPECT_EQ(systemCalls(pid), calls);

	app.kill();
	eApp->enter_loop();
	EXPECT_FALSE(stop.expired);
	EXPECT_TRUE(closed);
	EXPECT_TRUE(processGone(pid));
}

TEST(Child, DestroyingTheContainerKillsReapsAndStaysSilent)
{
	bool closed = false;
	pid_t pid;
	{
		eConsoleAppContainer app("/bin/cat /dev/zero");
		pid = app.getPid();
		ASSERT_GT(pid, 0);
		app.appClosed.connect([&](int) { closed = true; });
	}
	EXPECT_TRUE(processGone(pid)); // reaped, not a zombie
	// Everything ready has been handled once the loop is idle.
	const int idle = eApp->addIdleHook([] { eApp->exit_loop(0); });
	eApp->enter_loop();
	eApp->removeIdleHook(idle);
	EXPECT_FALSE(closed);
}

// A child held before its exec (here the kernel's read of its program, held
// by a stalling file system; qemu-user can hold one too) does not hold the
// start for ever: it returns with the child running, and a kill ends it once
// the read is let go.
TEST(Child, ChildHeldBeforeItsExecDoesNotHoldTheStart)
{
	TempDir backing;
	const std::string cat = backing.write("cat", readFile("/bin/cat"));
	ASSERT_EQ(chmod(cat.c_str(), 0755), 0);
	VOVE_STALLFS_OR_SKIP(fs, backing.path());
	fs->holdReadsAt("cat", 0);
	eConsoleAppContainer app(fs->path("cat") + " /dev/zero");
	EXPECT_TRUE(app.running());
	fs->waitHeld();
	bool closed = false;
	app.appClosed.connect([&](int) {
		closed = true;
		eApp->exit_loop(0);
	});
	app.kill();
	fs->release();
	eApp->enter_loop();
	EXPECT_TRUE(closed);
}

TEST(Child, ContainerMayBeDeletedInsideItsOwnSignal)
{
	auto* app = new eConsoleAppContainer("/bin/true");
	bool closed = false;
	app->appClosed.connect([&](int) {
		closed = true;
		delete app;
		eApp->exit_loop(0);
	});
	Deadline stop(10000);
	eApp->enter_loop();
	EXPECT_TRUE(closed);
	EXPECT_FALSE(stop.expired);
}

TEST(Child, StartedChildHasAlreadyExecutedItsProgram)
{
	// Whoever looks at the child right after the start sees the program, not a
	// copy of the host between fork and exec.
	eConsoleAppContainer app("/bin/cat /dev/zero");
	std::ifstream comm("/proc/" + std::to_string(app.getPid()) + "/comm");
	std::string name;
	std::getline(comm, name);
	EXPECT_EQ(name, "cat");
}
