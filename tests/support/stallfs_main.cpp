// vove_stallfs BACKING MOUNTPOINT: a read-only FUSE pass-through of BACKING
// whose reads can be held, the test file system of a stalling medium (a disk
// spinning up, a share that hangs). Driven by the StallFs class
// (support/stallfs.h): commands on standard input, one a line, each answered
// "ok" (or "error TEXT") on standard output, where events are also told:
//   hold OFFSET NAME  the next read of NAME ("/" + path below BACKING) that
//                     covers byte OFFSET is held; event "held OFFSET NAME"
//   release           every held read goes on; event "released"
//   stall MS EVERY    from the first read on, every EVERY ms of reading, the
//                     reads of the mount wait MS ms; event "stalled" each time
//                     (MS 0: no more stalls)
//   (end of input)    holds released, the mount removed, the program ends
// While a read is held, every other read of the mount waits too, as with a
// medium that stopped answering. First line out: "ready" once mounted, or
// "error TEXT" (then the exit status is 2 where mounting is not permitted).
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

std::string backing;
std::string mountPoint;

std::mutex lock;
std::condition_variable changed;
struct Hold
{
	std::string name;
	off_t offset;
};
std::vector<Hold> armed;
bool holding = false;  // a hold has fired and not been released
bool quitting = false;
// Periodic stalls: after `every` of reading, reads wait `stallFor`.
Clock::duration stallFor{}, every{};
Clock::time_point windowStart{}, stallUntil{};
bool reading = false;

std::mutex outLock;
void say(const std::string& line)
{
	std::lock_guard<std::mutex> guard(outLock);
	std::cout << line << '\n' << std::flush;
}

std::string real(const char* path) { return backing + path; }

int vs_getattr(const char* path, struct stat* st, struct fuse_file_info*)
{
	return lstat(real(path).c_str(), st) == 0 ? 0 : -errno;
}

int vs_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, struct fuse_file_info*,
               enum fuse_readdir_flags)
{
	DIR* dir = opendir(real(path).c_str());
	if (!dir)
		return -errno;
	while (struct dirent* entry = readdir(dir))
		fill(buf, entry->d_name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
	closedir(dir);
	return 0;
}

int vs_open(const char* path, struct fuse_file_info* fi)
{
	if ((fi->flags & O_ACCMODE) != O_RDONLY)
		return -EROFS;
	const int fd = ::open(real(path).c_str(), O_RDONLY | O_NOFOLLOW);
	if (fd < 0)
		return -errno;
	fi->fh = static_cast<uint64_t>(fd);
	// Each read of a file reaches the gate, as on a share the kernel cannot
	// read ahead of; a program stays mappable, so that it can be started.
	struct stat status;
	fi->direct_io = fstat(fd, &status) == 0 && !(status.st_mode & S_IXUSR);
	return 0;
}

// Waits as the commands say before a read of path over [offset, offset+size).
void gate(const char* path, off_t offset, size_t size)
{
	std::unique_lock<std::mutex> guard(lock);
	const Clock::time_point now = Clock::now();
	if (every.count() > 0)
	{
		if (!reading)
		{
			reading = true;
			windowStart = now;
		}
		else if (now >= stallUntil && now - windowStart >= every)
		{
			stallUntil = now + stallFor;
			windowStart = stallUntil;
			say("stalled");
		}
		changed.wait_until(guard, stallUntil, [] { return quitting; });
	}
	for (auto hold = armed.begin(); hold != armed.end(); ++hold)
	{
		if (hold->name == path && hold->offset >= offset && hold->offset < offset + static_cast<off_t>(size))
		{
			say("held " + std::to_string(hold->offset) + " " + hold->name);
			armed.erase(hold);
			holding = true;
			break;
		}
	}
	changed.wait(guard, [] { return !holding || quitting; });
}

int vs_read(const char* path, char* buf, size_t size, off_t offset, struct fuse_file_info* fi)
{
	gate(path, offset, size);
	const ssize_t n = pread(static_cast<int>(fi->fh), buf, size, offset);
	return n < 0 ? -errno : static_cast<int>(n);
}

int vs_release(const char*, struct fuse_file_info* fi)
{
	close(static_cast<int>(fi->fh));
	return 0;
}

void* vs_init(struct fuse_conn_info*, struct fuse_config* config)
{
	// Every open reads through here: nothing is served from a cache of an
	// earlier open.
	config->kernel_cache = 0;
	config->auto_cache = 0;
	return nullptr;
}

// Removes the mount: as root directly, else through fusermount3. Lazily, so
// that a reader still inside the mount does not keep it.
void unmount()
{
	if (geteuid() == 0)
	{
		umount2(mountPoint.c_str(), MNT_DETACH);
		return;
	}
	const pid_t child = fork();
	if (child == 0)
	{
		execlp("fusermount3", "fusermount3", "-u", "-z", "-q", mountPoint.c_str(), static_cast<char*>(nullptr));
		_exit(127);
	}
	if (child > 0)
		waitpid(child, nullptr, 0);
}

void control()
{
	std::string line;
	while (std::getline(std::cin, line))
	{
		std::istringstream words(line);
		std::string verb;
		words >> verb;
		std::string reply = "ok";
		{
			std::lock_guard<std::mutex> guard(lock);
			if (verb == "hold")
			{
				long long offset = -1;
				std::string name;
				words >> offset;
				std::getline(words >> std::ws, name);
				if (offset < 0 || name.empty())
					reply = "error usage: hold OFFSET NAME";
				else
					armed.push_back({name[0] == '/' ? name : "/" + name, static_cast<off_t>(offset)});
			}
			else if (verb == "release")
			{
				holding = false;
				changed.notify_all();
			}
			else if (verb == "stall")
			{
				long ms = -1, everyMs = -1;
				words >> ms >> everyMs;
				if (ms < 0 || everyMs <= 0)
					reply = "error usage: stall MS EVERY";
				else
				{
					stallFor = std::chrono::milliseconds(ms);
					every = std::chrono::milliseconds(ms == 0 ? 0 : everyMs);
					reading = false;
				}
			}
			else
				reply = "error unknown command: " + verb;
		}
		say(reply);
		if (verb == "release")
			say("released");
	}
	{
		std::lock_guard<std::mutex> guard(lock);
		quitting = true;
		changed.notify_all();
	}
	unmount();
}
} // namespace

int main(int argc, char** argv)
{
	if (argc != 3)
	{
		std::cerr << "usage: vove_stallfs BACKING MOUNTPOINT\n";
		return 1;
	}
	// A test that ended early closes the pipes: the end of input unmounts.
	signal(SIGPIPE, SIG_IGN);
	backing = argv[1];
	mountPoint = argv[2];
	struct fuse_operations ops = {};
	ops.getattr = vs_getattr;
	ops.readdir = vs_readdir;
	ops.open = vs_open;
	ops.read = vs_read;
	ops.release = vs_release;
	ops.init = vs_init;

	// As root: every user may read it (tests drop to nobody), with the
	// backing files' own permissions checked by the kernel.
	std::string options = "ro,default_permissions,fsname=vove-stallfs,subtype=stallfs";
	if (geteuid() == 0)
		options += ",allow_other";
	std::vector<std::string> args = {"vove_stallfs", "-o", options};
	std::vector<char*> argvFuse;
	for (auto& arg : args)
		argvFuse.push_back(arg.data());
	struct fuse_args fargs = FUSE_ARGS_INIT(static_cast<int>(argvFuse.size()), argvFuse.data());
	struct fuse* fs = fuse_new(&fargs, &ops, sizeof ops, nullptr);
	if (!fs)
	{
		say("error fuse_new failed");
		return 1;
	}
	if (fuse_mount(fs, mountPoint.c_str()) != 0)
	{
		const bool noFuse = access("/dev/fuse", R_OK | W_OK) != 0;
		say(std::string("error cannot mount ") + mountPoint +
		    (noFuse ? " (/dev/fuse: " + std::string(std::strerror(errno)) + ")" : ""));
		fuse_destroy(fs);
		// Mounting failed: with no /dev/fuse, or where mounts are not permitted.
		return 2;
	}
	say("ready");
	std::thread(control).detach();
	// Threads of their own for the requests: a held read holds one of them.
	const int status = fuse_loop_mt(fs, 0);
	fuse_unmount(fs);
	fuse_destroy(fs);
	return status == 0 ? 0 : 1;
}
