#pragma once
// Child processes of the tests' fixtures (servers, source clients, the stall
// file system), ended by their own id, and the lines they print.
#include <sys/types.h>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Child
{
public:
	// Starts argv[0] (searched in PATH) with the given descriptors as its
	// standard input, output and error (-1: /dev/null), in folder `dir`
	// (empty: this process's).
	explicit Child(const std::vector<std::string>& argv, int in = -1, int out = -1, int err = -1,
	               const std::string& dir = "");
	~Child() { stop(); }
	Child(const Child&) = delete;
	Child& operator=(const Child&) = delete;

	pid_t pid() const { return id; }
	// Whether it has ended (then reaped; status() tells how).
	bool ended();
	// Waits up to `bound` for it to end by itself.
	bool waitEnd(std::chrono::milliseconds bound);
	// Ends it: SIGTERM, `grace` to leave, then SIGKILL. Returns its status.
	int stop(std::chrono::milliseconds grace = std::chrono::seconds(10));
	// Exit status, or 128 + signal; -1 while it runs.
	int status() const { return result; }

private:
	pid_t id = -1;
	int result = -1;
};

// Reaps process `pid` (a child of this one) once it has ended, waiting up to
// `bound`: its exit status, or 128 + signal; nothing while it runs on.
std::optional<int> reapWithin(pid_t pid, std::chrono::milliseconds bound);

// Starts argv as Child does, its standard output and error written to the
// file `logPath` (created or emptied).
std::unique_ptr<Child> startLogged(const std::vector<std::string>& argv, const std::string& logPath);

// Lines read from a descriptor as they come.
class LineReader
{
public:
	explicit LineReader(int fd) : fd(fd) {}
	// The next line (without its newline), or nothing when the writer closed
	// its end or `deadline` passed first.
	std::optional<std::string> next(std::chrono::steady_clock::time_point deadline);

private:
	int fd;
	std::string buffer;
	std::deque<std::string> lines;
};

// A pipe whose ends are closed on exec in this process's children, except
// where a Child takes one as a standard descriptor.
struct Pipe
{
	Pipe();
	~Pipe();
	Pipe(const Pipe&) = delete;
	Pipe& operator=(const Pipe&) = delete;
	void closeRead();
	void closeWrite();
	int read = -1;
	int write = -1;
};
