#include "player/trackend.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Whether /proc/<pid>/stat names a process called "cat" whose parent is `parent`.
bool isCatChildOf(const char* pid, pid_t parent)
{
	char name[64];
	std::snprintf(name, sizeof name, "/proc/%s/stat", pid);
	FILE* f = std::fopen(name, "r");
	if (!f)
		return false;
	char line[512];
	const bool read = std::fgets(line, sizeof line, f) != nullptr;
	std::fclose(f);
	if (!read)
		return false;
	// "pid (comm) state ppid ..."; comm may itself hold ")" and blanks.
	const char* open = std::strchr(line, '(');
	const char* close = std::strrchr(line, ')');
	if (!open || !close || close < open)
		return false;
	if (close - open - 1 != 3 || std::strncmp(open + 1, "cat", 3) != 0)
		return false;
	char state = 0;
	long ppid = 0;
	return std::sscanf(close + 1, " %c %ld", &state, &ppid) == 2 && ppid == parent;
}
} // namespace

void endTrack()
{
	DIR* proc = opendir("/proc");
	if (!proc)
		return;
	const pid_t self = getpid();
	while (const dirent* entry = readdir(proc))
	{
		char* end = nullptr;
		const long pid = std::strtol(entry->d_name, &end, 10);
		if (pid <= 0 || *end != '\0' || !isCatChildOf(entry->d_name, self))
			continue;
		kill(static_cast<pid_t>(pid), SIGKILL);
	}
	closedir(proc);
}
