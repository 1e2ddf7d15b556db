#include "loop/consoleapp.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "econsole.h"
#include "edebug.h"
#include "etimer.h"
#include "runner/hostlog.h"
#include "loop/mainloop.h"

namespace
{
constexpr int execAnswerMs = 5000;

// The pids of the children alive, for ending them from the thread that takes
// the end signals while the GUI thread may be blocked; a fork and the
// recording of its pid happen under the lock, so none slips through.
struct Children
{
	std::mutex lock;
	std::set<pid_t> pids;
};

Children& children()
{
	static Children instance;
	return instance;
}

void forget(pid_t pid)
{
	std::lock_guard<std::mutex> hold(children().lock);
	children().pids.erase(pid);
}
} // namespace

struct eConsoleAppContainer::Private
{
	eConsoleAppContainer* owner = nullptr;
	pid_t pid = -1;
	int pidfd = -1; // -1 also while the child is watched through SIGCHLD
	int toChild = -1;   // the child's standard input
	int fromChild = -1; // its standard output, never read: a chatty child blocks
	int watch = 0;
	eTimer failed{eApp}; // reports a child that could not be started
	// The exec's answer: the pipe reads empty once the exec succeeded, else
	// the error. Where it does not come at once, the loop takes it, so that a
	// child held before its exec (qemu-user can deadlock the child of a
	// threaded process there) holds the GUI no longer; a kill still ends it.
	int execAnswer = -1;
	int execWatch = 0;
	std::string program;

	void takeExecAnswer()
	{
		if (execAnswer < 0)
			return;
		int error = 0;
		ssize_t got;
		while ((got = read(execAnswer, &error, sizeof error)) < 0 && errno == EINTR)
		{
		}
		if (got == sizeof error)
			eDebug("console application: cannot run %s: %s", program.c_str(), strerror(error));
		eApp->removeWatch(execWatch);
		execWatch = 0;
		close(execAnswer);
		execAnswer = -1;
	}
	void closeFds()
	{
		if (execWatch)
			eApp->removeWatch(execWatch);
		execWatch = 0;
		for (int* fd : {&pidfd, &toChild, &fromChild, &execAnswer})
			if (*fd >= 0)
			{
				close(*fd);
				*fd = -1;
			}
	}
	// Blocks until the killed child is gone; its status is of no interest then.
	void killAndReap()
	{
		if (watch)
			eApp->removeWatch(watch);
		watch = 0;
		if (pid > 0)
		{
			::kill(pid, SIGKILL);
			while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR)
			{
			}
			forget(pid);
			boxhost::logEvent("child-end %d", pid);
			pid = -1;
		}
		closeFds();
	}
	// Reaps the child once it has ended and emits appClosed; nothing while it runs.
	void reapIfEnded();
};

namespace
{
std::set<eConsoleAppContainer::Private*>& liveContainers()
{
	static std::set<eConsoleAppContainer::Private*> containers;
	return containers;
}

std::vector<std::string> splitAtBlanks(const std::string& command)
{
	std::vector<std::string> words;
	std::istringstream in(command);
	std::string word;
	while (in >> word)
		words.push_back(word);
	return words;
}

int pidfdOpen(pid_t pid)
{
	return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// Where the kernel has no process descriptors (before Linux 5.3), the ends of
// the children come to the loop as SIGCHLD, through a pipe; each watched
// container then looks for its own child's end (the host's other children are
// reaped by their own code).
int childSignalPipe[2] = {-1, -1};

void onChildSignal(int)
{
	const int saved = errno;
	const char byte = 0;
	(void)!write(childSignalPipe[1], &byte, 1);
	errno = saved;
}

void reapEndedChildren()
{
	char bytes[64];
	while (read(childSignalPipe[0], bytes, sizeof bytes) > 0)
	{
	}
	// appClosed may delete any container, or start new ones.
	std::vector<std::pair<eConsoleAppContainer::Private*, pid_t>> watched;
	for (eConsoleAppContainer::Private* container : liveContainers())
		if (container->pid > 0 && container->pidfd < 0)
			watched.emplace_back(container, container->pid);
	for (const auto& [container, pid] : watched)
		if (liveContainers().count(container) && container->pid == pid)
			container->reapIfEnded();
}

// Installs the SIGCHLD watch once; false when it cannot be had. The loop
// looks once more after the call, for children that ended before it.
bool watchChildrenBySignal()
{
	static bool installed = false;
	if (!installed)
	{
		if (pipe2(childSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
			return false;
		eApp->addWatch(childSignalPipe[0], POLLIN, [](short) { reapEndedChildren(); });
		struct sigaction action = {};
		action.sa_handler = onChildSignal;
		sigemptyset(&action.sa_mask);
		action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
		sigaction(SIGCHLD, &action, nullptr);
		installed = true;
	}
	onChildSignal(0);
	return true;
}

int statusOf(int waitStatus)
{
	if (WIFEXITED(waitStatus))
		return WEXITSTATUS(waitStatus);
	if (WIFSIGNALED(waitStatus))
		return 128 + WTERMSIG(waitStatus);
	return -1;
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void runChild(char* const argv[], int in, int out, int errorPipe, int maxFd)
{
	sigset_t all;
	sigemptyset(&all);
	sigprocmask(SIG_SETMASK, &all, nullptr);
	struct sigaction dfl = {};
	dfl.sa_handler = SIG_DFL;
	sigaction(SIGPIPE, &dfl, nullptr);

	if (dup2(in, 0) < 0 || dup2(out, 1) < 0)
	{
		const int error = errno;
		(void)!write(errorPipe, &error, sizeof error);
		_exit(127);
	}
	fcntl(0, F_SETFD, 0);
	fcntl(1, F_SETFD, 0);
	// Nothing of the host's but the standard streams goes over to the child; the
	// error pipe closes itself on a successful exec.
	if (syscall(SYS_close_range, 3, ~0U, 4 /* CLOSE_RANGE_CLOEXEC */) < 0)
		for (int fd = 3; fd < maxFd; ++fd)
			if (fd != errorPipe)
				close(fd);
	execv(argv[0], argv);
	const int error = errno;
	(void)!write(errorPipe, &error, sizeof error);
	_exit(127);
}
} // namespace

eConsoleAppContainer::eConsoleAppContainer(const eString& command) : d(std::make_unique<Private>())
{
	d->owner = this;
	liveContainers().insert(d.get());
	d->failed.timeout.connect([this] { appClosed.emit(-1); });

	std::vector<std::string> words = splitAtBlanks(command);
	if (words.empty())
	{
		eDebug("console application: empty command");
		d->failed.start(0, true);
		return;
	}
	std::vector<char*> argv;
	for (std::string& word : words)
		argv.push_back(&word[0]);
	argv.push_back(nullptr);
	rlimit files = {};
	const int maxFd = getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 65536 ? static_cast<int>(files.rlim_cur) : 65536;

	int in[2] = {-1, -1}, out[2] = {-1, -1}, error[2] = {-1, -1};
	if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(error, O_CLOEXEC))
	{
		eDebug("console application: no pipe for %s: %s", command.c_str(), strerror(errno));
		for (int fd : {in[0], in[1], out[0], out[1], error[0], error[1]})
			if (fd >= 0)
				close(fd);
		d->failed.start(0, true);
		return;
	}
	std::unique_lock<std::mutex> forking(children().lock);
	const pid_t pid = fork();
	if (pid == 0)
		runChild(argv.data(), in[0], out[1], error[1], maxFd);
	if (pid > 0)
		children().pids.insert(pid);
	forking.unlock();
	close(in[0]);
	close(out[1]);
	close(error[1]);
	d->toChild = in[1];
	d->fromChild = out[0];
	if (pid < 0)
	{
		eDebug("console application: cannot start %s: %s", command.c_str(), strerror(errno));
		close(error[0]);
		d->closeFds();
		d->failed.start(0, true);
		return;
	}
	d->pid = pid;
	boxhost::logEvent("child-start %d %s", pid, command.c_str());
	d->program = argv[0];
	d->execAnswer = error[0];
	d->execWatch = eApp->addWatch(error[0], POLLIN, [this](short) { d->takeExecAnswer(); });
	// The answer comes at once, and whoever looks at the child then sees the
	// program; a child held before its exec is waited for no longer than this.
	pollfd answer = {error[0], POLLIN, 0};
	while (poll(&answer, 1, execAnswerMs) < 0 && errno == EINTR)
	{
	}
	if (answer.revents)
		d->takeExecAnswer();

	d->pidfd = pidfdOpen(pid);
	if (d->pidfd >= 0)
		d->watch = eApp->addWatch(d->pidfd, POLLIN, [this](short) { d->reapIfEnded(); });
	else if (!watchChildrenBySignal())
	{
		// Its end could not be noticed: report it as ended now rather than never.
		eDebug("console application: cannot watch child %d: %s", pid, strerror(errno));
		d->killAndReap();
		d->failed.start(0, true);
	}
}

void eConsoleAppContainer::Private::reapIfEnded()
{
	int waitStatus = 0;
	pid_t reaped;
	while ((reaped = waitpid(pid, &waitStatus, WNOHANG)) < 0 && errno == EINTR)
	{
	}
	if (reaped == 0)
		return;
	// An exec that failed is told before the end it caused.
	takeExecAnswer();
	if (watch)
		eApp->removeWatch(watch);
	watch = 0;
	// Someone else may have reaped it (a waitpid(-1) elsewhere): status unknown.
	const int status = reaped == pid ? statusOf(waitStatus) : -1;
	forget(pid);
	boxhost::logEvent("child-end %d", pid);
	pid = -1;
	closeFds();
	owner->appClosed.emit(status); // may delete this container
}

eConsoleAppContainer::~eConsoleAppContainer()
{
	liveContainers().erase(d.get());
	d->killAndReap();
}

bool eConsoleAppContainer::running() const
{
	return d->pid > 0;
}

int eConsoleAppContainer::getPid() const
{
	return d->pid;
}

void eConsoleAppContainer::kill()
{
	if (d->pid > 0)
		::kill(d->pid, SIGKILL);
}

void boxhost::endAllChildren()
{
	for (eConsoleAppContainer::Private* container : liveContainers())
		container->killAndReap();
}

void boxhost::killChildrenNow()
{
	// The lock is kept: the host is about to leave, and no new child may start.
	children().lock.lock();
	for (pid_t pid : children().pids)
		::kill(pid, SIGKILL);
	for (pid_t pid : children().pids)
	{
		while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR)
		{
		}
		boxhost::logEvent("child-end %d", pid);
	}
}
