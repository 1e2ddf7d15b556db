// The settings file: what a save writes, what getInfo reads back, and saves
// that fail without touching the old file.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "einfo.h"
#include "library/folders.h"
#include "library/saved_settings.h"
#include "settings/configfile.h"

namespace
{
class SaveAndRead : public ::testing::TestWithParam<Saved>
{
protected:
	TempDir tmp;
};

// The bytes are exact, and getInfo reads the three values back.
TEST_P(SaveAndRead, ReadsBackTheSameValues)
{
	const Saved& s = GetParam();
	const std::string file = tmp / "saved";
	ASSERT_TRUE(writeConfigFile(file.c_str(), s.random, s.background, s.path));
	EXPECT_EQ(readFile(file), s.bytes);
	EXPECT_EQ(getInfo(file.c_str(), "random"), s.random ? "1" : "0");
	EXPECT_EQ(getInfo(file.c_str(), "background"), s.background ? "1" : "0");
	EXPECT_EQ(getInfo(file.c_str(), "path"), s.path);
}

INSTANTIATE_TEST_SUITE_P(Values, SaveAndRead, ::testing::ValuesIn(savedSettings),
                         [](const ::testing::TestParamInfo<Saved>& info) { return std::string(info.param.name); });

TEST(ConfigFile, PathFollowsTheEnvironment)
{
	unsetenv("VOVEDADAV_CONFIG");
	EXPECT_STREQ(configFile(), "/var/tuxbox/config/deruzader.oriv");
	setenv("VOVEDADAV_CONFIG", "/tmp/elsewhere", 1);
	EXPECT_STREQ(configFile(), "/tmp/elsewhere");
}

// Runs a save in a child process, set up by `prepare` there (a lower user, a
// file size limit), and returns the save's result.
bool saveInChild(const std::function<void()>& prepare, const std::string& file, const std::string& path)
{
	const pid_t pid = fork();
	if (pid == 0)
	{
		prepare();
		_exit(writeConfigFile(file.c_str(), true, true, path) ? 0 : 1);
	}
	int status = 0;
	waitpid(pid, &status, 0);
	EXPECT_TRUE(WIFEXITED(status)) << status;
	return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> namesIn(const std::string& dir)
{
	std::vector<std::string> names = yieldOrder(dir);
	std::sort(names.begin(), names.end());
	return names;
}

const std::string oldBytes = "random=0\nbackground=0\npath=/old\n";

struct Failure
{
	const char* name;
	std::function<void()> prepare; // run in the saving process
	std::string path;
};

std::ostream& operator<<(std::ostream& out, const Failure& c)
{
	return out << c.name;
}

class FailedSave : public ::testing::TestWithParam<Failure>
{
protected:
	TempDir tmp;
};

// The old file keeps its bytes and no temporary file is left behind.
TEST_P(FailedSave, LeavesTheOldFileAsItWas)
{
	const std::string dir = tmp.mkdir("config");
	const std::string file = tmp.write("config/deruzader.oriv", oldBytes);
	EXPECT_FALSE(saveInChild(GetParam().prepare, file, GetParam().path));
	EXPECT_EQ(readFile(file), oldBytes);
	EXPECT_EQ(namesIn(dir), std::vector<std::string>{"deruzader.oriv"});
}

// A file size limit makes the write fail as a full disk would.
void limitFileSize(rlim_t bytes = 8)
{
	signal(SIGXFSZ, SIG_IGN);
	const rlimit tiny{bytes, bytes};
	if (setrlimit(RLIMIT_FSIZE, &tiny) != 0)
		_exit(3);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, FailedSave,
    ::testing::Values(Failure{"ReadOnlyFolder", becomeNobody, "/new"}, Failure{"DiskFull", [] { limitFileSize(); }, "/new"},
                      Failure{"LineFeedInPath", [] {}, "/new\nrandom=1"},
                      Failure{"CarriageReturnInPath", [] {}, "/new\r"}),
    [](const ::testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); });

TEST(ConfigFile, SaveIntoAMissingFolderFails)
{
	TempDir tmp;
	const std::string file = tmp / "no/such/deruzader.oriv";
	EXPECT_FALSE(writeConfigFile(file.c_str(), false, false, "/"));
	EXPECT_TRUE(namesIn(tmp.path()).empty());
}

// A save replaces the old file whole, keeps its permissions, and writes through
// a symbolic link to the file it names.
TEST(ConfigFile, SaveKeepsPermissionsAndLinks)
{
	TempDir tmp;
	const std::string real = tmp.write("real.oriv", oldBytes + "stale=1\n");
	ASSERT_EQ(chmod(real.c_str(), 0600), 0);
	const std::string link = tmp / "deruzader.oriv";
	ASSERT_EQ(symlink("real.oriv", link.c_str()), 0);

	ASSERT_TRUE(writeConfigFile(link.c_str(), true, false, "/new"));
	EXPECT_EQ(readFile(real), "random=1\nbackground=0\npath=/new\n");
	struct stat st;
	ASSERT_EQ(lstat(link.c_str(), &st), 0);
	EXPECT_TRUE(S_ISLNK(st.st_mode));
	ASSERT_EQ(stat(real.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0600u);
	EXPECT_EQ(namesIn(tmp.path()), (std::vector<std::string>{"deruzader.oriv", "real.oriv"}));
}
} // namespace

namespace
{
// A node that is not a regular file, or a link that loops, is refused with the
// reason and left exactly as it was.
struct Refused
{
	const char* name;
	std::function<std::string(const TempDir&)> make; // returns the name saved to
	const char* reason;
};

std::ostream& operator<<(std::ostream& out, const Refused& c)
{
	return out << c.name;
}

class RefusedSave : public ::testing::TestWithParam<Refused>
{
};

struct Node
{
	bool exists;
	mode_t mode;
	ino_t inode;
	std::string link;
};

Node nodeAt(const std::string& name)
{
	struct stat st;
	if (lstat(name.c_str(), &st) != 0)
		return {false, 0, 0, ""};
	char target[4096] = {};
	if (S_ISLNK(st.st_mode) && readlink(name.c_str(), target, sizeof target - 1) < 0)
		target[0] = '\0';
	return {true, st.st_mode, st.st_ino, target};
}

bool operator==(const Node& a, const Node& b)
{
	return a.exists == b.exists && a.mode == b.mode && a.inode == b.inode && a.link == b.link;
}

TEST_P(RefusedSave, LeavesTheNodeAlone)
{
	TempDir tmp;
	const std::string file = GetParam().make(tmp);
	const std::vector<std::string> before = namesIn(tmp.path());
	std::vector<Node> nodes;
	for (const std::string& name : before)
		nodes.push_back(nodeAt(tmp / name));

	std::string why;
	EXPECT_FALSE(writeConfigFile(file.c_str(), true, true, "/new", &why));
	EXPECT_NE(why.find(GetParam().reason), std::string::npos) << why;
	ASSERT_EQ(namesIn(tmp.path()), before);
	for (size_t i = 0; i < before.size(); ++i)
		EXPECT_TRUE(nodeAt(tmp / before[i]) == nodes[i]) << before[i];
}

std::string fifo(const TempDir& tmp)
{
	const std::string name = tmp / "deruzader.oriv";
	if (mkfifo(name.c_str(), 0644) != 0)
		ADD_FAILURE() << "mkfifo";
	return name;
}

// The reason names the node on one line, whatever bytes its name holds: it
// becomes a row of the message box.
TEST(ConfigFile, RefusalNamesTheNodeOnOneLine)
{
	TempDir tmp;
	const std::string name = tmp / "deru\nzader\x1b.oriv";
	ASSERT_EQ(mkfifo(name.c_str(), 0644), 0);
	std::string why;
	EXPECT_FALSE(writeConfigFile(name.c_str(), true, true, "/new", &why));
	EXPECT_EQ(why, tmp / "deru\\nzader\\e.oriv is a FIFO, not a settings file; it was left alone");
}

// A link to a character device of our own (as root, in the temporary folder):
// the case of a settings path that names /dev/null.
std::string linkToDevice(const TempDir& tmp)
{
	const std::string device = tmp / "null";
	if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
		ADD_FAILURE() << "mknod needs root";
	const std::string name = tmp / "deruzader.oriv";
	if (symlink(device.c_str(), name.c_str()) != 0)
		ADD_FAILURE() << "symlink";
	return name;
}

std::string linkToFifo(const TempDir& tmp)
{
	const std::string target = tmp / "pipe";
	if (mkfifo(target.c_str(), 0644) != 0)
		ADD_FAILURE() << "mkfifo";
	const std::string name = tmp / "deruzader.oriv";
	if (symlink("pipe", name.c_str()) != 0)
		ADD_FAILURE() << "symlink";
	return name;
}

std::string loopingLinks(const TempDir& tmp)
{
	const std::string name = tmp / "deruzader.oriv";
	if (symlink("other", name.c_str()) != 0 || symlink("deruzader.oriv", (tmp / "other").c_str()) != 0)
		ADD_FAILURE() << "symlink";
	return name;
}

std::string folder(const TempDir& tmp)
{
	return tmp.mkdir("deruzader.oriv");
}

INSTANTIATE_TEST_SUITE_P(Nodes, RefusedSave,
                         ::testing::Values(Refused{"Fifo", fifo, "is a FIFO"},
                                           Refused{"LinkToADevice", linkToDevice, "is a device"},
                                           Refused{"LinkToAFifo", linkToFifo, "is a FIFO"},
                                           Refused{"LoopingLink", loopingLinks, "link that loops"},
                                           Refused{"Folder", folder, "is a folder"}),
                         [](const ::testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

// A dangling link gets its target created; the link stays a link.
TEST(ConfigFile, SaveThroughADanglingLinkCreatesItsTarget)
{
	TempDir tmp;
	tmp.mkdir("real");
	const std::string link = tmp / "deruzader.oriv";
	ASSERT_EQ(symlink("real/settings", link.c_str()), 0);
	ASSERT_TRUE(writeConfigFile(link.c_str(), false, true, "/m"));
	EXPECT_EQ(readFile(tmp / "real/settings"), "random=0\nbackground=1\npath=/m\n");
	EXPECT_EQ(nodeAt(link).link, "real/settings");
}

// Runs fn as the unprivileged user in a child process; returns its exit status.
int asNobody(const std::function<int()>& fn)
{
	const pid_t pid = fork();
	if (pid == 0)
	{
		becomeNobody();
		_exit(fn());
	}
	int status = 0;
	waitpid(pid, &status, 0);
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// A folder that takes no new file, with a file that is writable: the file is
// rewritten in place (the same inode), and a file size limit standing for a
// full disk fails before one old byte is lost, also when the disk fills
// halfway through the new bytes.
TEST(ConfigFile, ReadOnlyFolderWithAWritableFileIsRewrittenInPlace)
{
	TempDir tmp;
	const std::string dir = tmp.mkdir("config");
	const std::string file = tmp.write("config/deruzader.oriv", oldBytes + "padding=" + std::string(100, 'x') + "\n");
	ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
	const ino_t inode = nodeAt(file).inode;

	EXPECT_EQ(asNobody([&] { return writeConfigFile(file.c_str(), true, false, "/in/place") ? 0 : 1; }), 0);
	EXPECT_EQ(readFile(file), "random=1\nbackground=0\npath=/in/place\n");
	EXPECT_EQ(nodeAt(file).inode, inode);
	EXPECT_EQ(namesIn(dir), std::vector<std::string>{"deruzader.oriv"});

	// Longer than the file and the limit allow: refused, the old bytes kept.
	const std::string longPath(300, 'p');
	for (const rlim_t limit : {8, 200})
	{
		EXPECT_EQ(asNobody([&] {
			          limitFileSize(limit);
			          return writeConfigFile(file.c_str(), false, false, longPath) ? 0 : 1;
		          }),
		          1)
		    << limit;
		EXPECT_EQ(readFile(file), "random=1\nbackground=0\npath=/in/place\n") << limit;
	}
}
} // namespace

namespace
{
// What fn returned and what it printed on standard error (the debug output).
struct Said
{
	bool result;
	std::string text;
};

Said saidBy(const TempDir& tmp, const std::function<bool()>& fn)
{
	const std::string errors = tmp / "stderr";
	std::fflush(stderr);
	const int kept = dup(2);
	const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	dup2(fd, 2);
	close(fd);
	const bool result = fn();
	std::fflush(stderr);
	dup2(kept, 2);
	close(kept);
	return {result, readFile(errors)};
}

// "path=/m" first, then comment lines up to `size` bytes, then "random=1".
std::string settingsOfSize(const TempDir& tmp, size_t size)
{
	const std::string head = "path=/m\n";
	const std::string filler = std::string(size - head.size() - 1, '#') + "\n";
	return tmp.write("settings", head + filler + "random=1\n");
}

struct Readable
{
	const char* name;
	std::function<std::string(const TempDir&)> make; // returns the file's name
	bool readable;
	const char* said; // the one debug line's text, or nothing said when empty
};

std::ostream& operator<<(std::ostream& out, const Readable& c)
{
	return out << c.name;
}

class ReadableCheck : public ::testing::TestWithParam<Readable>
{
};

TEST_P(ReadableCheck, SaysWhyOnlyWhenAFileIsThereButNotRead)
{
	TempDir tmp;
	const std::string file = GetParam().make(tmp);
	const Said said = saidBy(tmp, [&] { return configFileReadable(file.c_str()); });
	EXPECT_EQ(said.result, GetParam().readable);
	const std::string expected = GetParam().said;
	if (expected.empty())
		EXPECT_EQ(said.text, "");
	else
	{
		EXPECT_EQ(linesWith(said.text, "\n"), 1u) << said.text;
		EXPECT_EQ(linesWith(said.text, file + expected), 1u) << said.text;
	}
}

INSTANTIATE_TEST_SUITE_P(
    Nodes, ReadableCheck,
    ::testing::Values(
        Readable{"Missing", [](const TempDir& tmp) { return tmp / "none"; }, false, ""},
        Readable{"Small", [](const TempDir& tmp) { return tmp.write("settings", "path=/m\n"); }, true, ""},
        Readable{"Empty", [](const TempDir& tmp) { return tmp.write("settings"); }, true, ""},
        Readable{"AtTheLimit", [](const TempDir& tmp) { return settingsOfSize(tmp, infoFileLimit - 9); }, true, ""},
        Readable{"OverTheLimit", [](const TempDir& tmp) { return settingsOfSize(tmp, infoFileLimit); }, true,
                 " is larger than 65536 bytes"},
        Readable{"Folder", [](const TempDir& tmp) { return tmp.mkdir("settings"); }, false, " is a folder"},
        Readable{"Fifo", fifo, false, " is a FIFO"}),
    [](const ::testing::TestParamInfo<Readable>& info) { return std::string(info.param.name); });

// Only the file's first infoFileLimit bytes are read for a value.
TEST(ConfigFile, GetInfoReadsOnlyTheStart)
{
	TempDir tmp;
	const std::string file = settingsOfSize(tmp, infoFileLimit);
	EXPECT_EQ(getInfo(file.c_str(), "path"), "/m");
	EXPECT_EQ(getInfo(file.c_str(), "random"), "");
	const std::string within = settingsOfSize(tmp, infoFileLimit - 9);
	EXPECT_EQ(getInfo(within.c_str(), "random"), "1");
}
} // namespace

// A save over a file that could not be read asks nothing, replaces it and says so.
TEST(ConfigFile, SaveOverAnUnreadableFileSaysSo)
{
	TempDir tmp;
	const std::string dir = tmp.mkdir("config");
	ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
	const std::string file = tmp.write("config/deruzader.oriv", oldBytes);
	ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
	ASSERT_EQ(chmod(file.c_str(), 0200), 0);
	const std::string said = debugOutputAsNobody(tmp, [&] {
		if (!writeConfigFile(file.c_str(), true, false, "/new"))
			_exit(1);
	});
	EXPECT_EQ(linesWith(said, "could not be read"), 1u) << said;
	EXPECT_EQ(readFile(file), "random=1\nbackground=0\npath=/new\n");
}
