// Drives the players from commands on standard input, one per line, the way
// the GUI does, in a process of its own so that the OSS wrapper can be
// preloaded for it. Every answer is one line starting with "> "; the players'
// own messages come in between.
//
//   play mp3|ogg PATH   start a track, handing it the newest cat not yet handed
//                       to a track; "> play RESULT"
//   stop mp3|ogg        stop and join; "> stopped playing=P running=R"
//   state mp3|ogg       "> playing=P running=R"
//   texts mp3|ogg       "> texts" and the seven texts, each after a tab
//   length mp3|ogg      "> length TOTAL final=F": the length text, and whether
//                       it is final (1) or an estimate (0)
//   cat                 start "/bin/cat /dev/zero" as the host does beside a track
//   waitcat mp3|ogg     wait for the oldest cat to end, copying the texts meanwhile
//   catalive            whether the oldest cat still runs; ends it by its id if so
//   nothreads           leaves this process unable to create threads
//   threads             lets it create them again (LeakSanitizer needs one at exit)
//   peak                "> peak KB": the most resident memory this process has had
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "mp3play/mp3play.h"
#include "oggplay/oggplay.h"

extern char** environ;

namespace
{
struct Cat
{
	pid_t pid;
	int output;
};
std::deque<Cat> cats; // oldest first
size_t catsHanded = 0; // the first ones have been handed to tracks

TrackRunner& runner(const std::string& kind)
{
	if (kind == "ogg")
		return *Vorbisplay::getInstance();
	return *CMP3Player::getInstance();
}

const StatusBlock& status(const std::string& kind)
{
	if (kind == "ogg")
		return *Vorbisplay::getInstance();
	return *CMP3Player::getInstance();
}

int playing(const std::string& kind)
{
	return kind == "ogg" ? Vorbisplay::getInstance()->playing.load() : CMP3Player::getInstance()->playing.load();
}

pid_t startCat()
{
	int out[2];
	if (pipe(out) != 0)
		return -1;
	// The pipe is never read: cat blocks on it instead of spinning.
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_adddup2(&actions, out[1], 1);
	posix_spawn_file_actions_addclose(&actions, out[0]);
	char arg0[] = "cat", arg1[] = "/dev/zero";
	char* argv[] = {arg0, arg1, nullptr};
	pid_t cat = -1;
	posix_spawn(&cat, "/bin/cat", &actions, nullptr, argv, environ);
	posix_spawn_file_actions_destroy(&actions);
	close(out[1]);
	cats.push_back({cat, out[0]});
	return cat;
}

// The newest cat that no track has yet, for the track about to start.
void handCat(TrackRunner& to)
{
	if (catsHanded < cats.size())
	{
		to.handTrackChild(cats.back().pid);
		catsHanded = cats.size();
	}
}

// Whether the cat runs on: not ended, and no SIGKILL on its way (kill()
// returns before the signal has taken effect).
bool catRuns()
{
	if (cats.empty() || waitpid(cats.front().pid, nullptr, WNOHANG) != 0)
		return false;
	std::ifstream status("/proc/" + std::to_string(cats.front().pid) + "/status");
	std::string line;
	while (std::getline(status, line))
		if (line.rfind("ShdPnd:", 0) == 0 || line.rfind("SigPnd:", 0) == 0)
			if (std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGKILL - 1)))
				return false;
	return true;
}

// Reaps the oldest cat; its exit status.
int reapCat()
{
	if (cats.empty())
		return 0;
	int status = 0;
	waitpid(cats.front().pid, &status, 0);
	close(cats.front().output);
	cats.pop_front();
	if (catsHanded > 0)
		--catsHanded;
	return status;
}

// Waits for the oldest cat to end; the texts are copied all the while, as the
// information view may do during decoding.
int waitCat(const std::string& kind)
{
	if (cats.empty())
		return -1;
	// The cat is this process's child: its end shows in waitid without
	// reaping it (no process descriptor needed, so also on older kernels).
	for (;;)
	{
		siginfo_t info{};
		if (waitid(P_PID, static_cast<id_t>(cats.front().pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
		    info.si_pid != 0)
			break;
		status(kind).texts();
		poll(nullptr, 0, 1);
	}
	const int status = reapCat();
	return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

long peakResidentKb()
{
	std::ifstream status("/proc/self/status");
	std::string line;
	while (std::getline(status, line))
		if (line.rfind("VmHWM:", 0) == 0)
			return std::stol(line.substr(6));
	return -1;
}

void withoutThreads()
{
	// Root is exempt from the process limit; nobody is not.
	if (getuid() == 0)
	{
		setgroups(0, nullptr);
		if (setgid(65534) != 0 || setuid(65534) != 0)
			std::perror("setuid");
	}
	rlimit limit;
	getrlimit(RLIMIT_NPROC, &limit);
	limit.rlim_cur = 0;
	setrlimit(RLIMIT_NPROC, &limit);
}

void withThreads()
{
	rlimit limit;
	getrlimit(RLIMIT_NPROC, &limit);
	limit.rlim_cur = limit.rlim_max;
	setrlimit(RLIMIT_NPROC, &limit);
}
} // namespace

int main()
{
	std::setvbuf(stdout, nullptr, _IOLBF, 0);
	std::string line;
	while (std::getline(std::cin, line))
	{
		std::istringstream words(line);
		std::string command, kind, path;
		words >> command >> kind;
		std::getline(words >> std::ws, path);
		if (command == "play")
		{
			handCat(runner(kind));
			const int result = kind == "ogg" ? Vorbisplay::getInstance()->play(path.c_str())
			                                 : CMP3Player::getInstance()->play(path.c_str());
			std::printf("> play %d\n", result);
		}
		else if (command == "stop")
		{
			if (kind == "ogg")
				Vorbisplay::getInstance()->stop();
			else
				CMP3Player::getInstance()->stop();
			std::printf("> stopped playing=%d running=%d\n", playing(kind), runner(kind).running ? 1 : 0);
		}
		else if (command == "state")
			std::printf("> playing=%d running=%d\n", playing(kind), runner(kind).running ? 1 : 0);
		else if (command == "texts")
		{
			const PlayerTexts t = status(kind).texts();
			std::printf("> texts\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", t.infoText.c_str(), t.totalText.c_str(),
			            t.title.c_str(), t.artist.c_str(), t.date.c_str(), t.album.c_str(), t.genre.c_str());
		}
		else if (command == "length")
		{
			const PlayerTexts t = status(kind).texts();
			std::printf("> length %s final=%d\n", t.totalText.c_str(), t.lengthFinal ? 1 : 0);
		}
		else if (command == "cat")
		{
			std::printf("> cat %d\n", static_cast<int>(startCat()));
		}
		else if (command == "waitcat")
			std::printf("> cat-ended signal=%d\n", waitCat(kind));
		else if (command == "catalive")
		{
			const bool alive = catRuns();
			if (alive)
				kill(cats.front().pid, SIGKILL);
			reapCat();
			std::printf("> cat alive=%d\n", alive ? 1 : 0);
		}
		else if (command == "peak")
			std::printf("> peak %ld\n", peakResidentKb());
		else if (command == "nothreads" || command == "threads")
		{
			if (command == "threads")
				withThreads();
			else
				withoutThreads();
			std::printf("> ok\n");
		}
		else
			std::printf("> unknown %s\n", command.c_str());
	}
	while (!cats.empty())
	{
		kill(cats.front().pid, SIGKILL);
		reapCat();
	}
	return 0;
}
