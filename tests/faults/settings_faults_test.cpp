// The settings file as it may be found on a box: a FIFO, an endless device, a
// huge or unreadable file, a full disk. The plug-in starts at once on its
// defaults and says why in one debug line; a save touches no such node and
// never costs the old file its bytes.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "support/boxhost_run.h"
#include "support/tempdir.h"

namespace
{
HostRun runWith(const std::string& script, const std::string& config)
{
	HostOptions options;
	options.script = script;
	options.config = config;
	return runBoxhost(options);
}

std::vector<std::string> debugLines(const HostRun& run, const std::string& text)
{
	std::vector<std::string> found;
	for (const std::string& line : run.log)
		if (line.rfind("debug ", 0) == 0 && line.find(text) != std::string::npos)
			found.push_back(line);
	return found;
}

bool screenShows(const HostRun& run, const std::string& text)
{
	return std::any_of(run.screens.begin(), run.screens.end(),
	                   [&](const std::string& s) { return s.find(text) != std::string::npos; });
}

struct Start
{
	const char* name;
	std::function<std::string(const TempDir&)> make; // the settings file
	const char* said;                                // in the one debug line
};

std::ostream& operator<<(std::ostream& out, const Start& c)
{
	return out << c.name;
}

class SettingsAtStart : public ::testing::TestWithParam<Start>
{
protected:
	TempDir tmp;
};

// The start is not held up, the window shows the defaults ("/", shuffle off),
// and one debug line tells why; leaving without saving leaves the node as it was.
TEST_P(SettingsAtStart, StartsOnTheDefaultsAndSaysWhy)
{
	const std::string config = GetParam().make(tmp);
	struct stat before;
	ASSERT_EQ(lstat(config.c_str(), &before), 0);
	const HostRun run = runWith("screen\nkey cancel\n", config);
	EXPECT_EQ(run.status, 0) << run.err;
	EXPECT_EQ(debugLines(run, GetParam().said).size(), 1u) << testing::PrintToString(run.log);
	EXPECT_TRUE(screenShows(run, "Random ")) << testing::PrintToString(run.screens);
	struct stat after;
	ASSERT_EQ(lstat(config.c_str(), &after), 0);
	EXPECT_EQ(after.st_ino, before.st_ino);
	EXPECT_EQ(after.st_mode, before.st_mode);
}

std::string fifo(const TempDir& tmp)
{
	const std::string name = tmp / "deruzader.oriv";
	if (mkfifo(name.c_str(), 0644) != 0)
		ADD_FAILURE() << "mkfifo";
	return name;
}

// A device node of our own with /dev/zero's numbers: reads without end.
std::string endlessDevice(const TempDir& tmp)
{
	const std::string name = tmp / "deruzader.oriv";
	if (mknod(name.c_str(), S_IFCHR | 0644, makedev(1, 5)) != 0)
		ADD_FAILURE() << "mknod needs root";
	return name;
}

std::string folder(const TempDir& tmp)
{
	return tmp.mkdir("deruzader.oriv");
}

INSTANTIATE_TEST_SUITE_P(Nodes, SettingsAtStart,
                         ::testing::Values(Start{"Fifo", fifo, "is a FIFO"},
                                           Start{"EndlessDevice", endlessDevice, "is a device"},
                                           Start{"Folder", folder, "is a folder"}),
                         [](const ::testing::TestParamInfo<Start>& info) { return std::string(info.param.name); });

// A file far larger than a settings file: its start is read, and the debug
// output says that only the start was read.
TEST(SettingsFaults, AHugeFileIsReadOnlyAtItsStart)
{
	TempDir tmp;
	const std::string music = tmp.mkdir("music");
	tmp.mkdir("music/inside");
	const std::string config =
	    tmp.write("settings", "random=1\npath=" + music + "\n" + std::string(1 << 20, '#') + "\nrandom=0\n");
	const HostRun run = runWith("screen\nkey cancel\n", config);
	EXPECT_EQ(run.status, 0) << run.err;
	EXPECT_EQ(debugLines(run, "only its start is read").size(), 1u) << testing::PrintToString(run.log);
	EXPECT_TRUE(screenShows(run, "[DIR] inside")) << testing::PrintToString(run.screens);
	EXPECT_TRUE(screenShows(run, "Random *")) << testing::PrintToString(run.screens);
}

// In a private mount namespace, a 64 KiB tmpfs filled to the last block: the
// save fails and the old file keeps its bytes, next to it nothing new.
TEST(SettingsFaults, FullDiskKeepsTheOldFile)
{
	TempDir tmp;
	const std::string disk = tmp.mkdir("disk");
	const std::string oldBytes = "random=1\nbackground=0\npath=/old\n";
	int pipeFds[2];
	ASSERT_EQ(pipe(pipeFds), 0);
	const pid_t pid = fork();
	if (pid == 0)
	{
		close(pipeFds[0]);
		if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
		    mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
			_exit(77);
		const std::string config = tmp.write("disk/deruzader.oriv", oldBytes);
		// Fill the rest of the disk.
		FILE* filler = std::fopen((disk + "/filler").c_str(), "w");
		const std::string block(4096, 'x');
		while (filler && std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0)
		{
		}
		if (filler)
			std::fclose(filler);
		const HostRun run = runWith("key blue\nkey green\nkey cancel\nkey cancel\nkey cancel\n", config);
		const std::string report = std::to_string(run.status) + "\n" + readFile(config) + "---\n";
		std::string names;
		for (const std::string& line : run.log)
			if (line.find("settings not saved") != std::string::npos)
				names += line + "\n";
		const std::string all = report + names;
		(void)!write(pipeFds[1], all.data(), all.size());
		_exit(0);
	}
	close(pipeFds[1]);
	std::string got;
	char buffer[4096];
	ssize_t n;
	while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
		got.append(buffer, static_cast<size_t>(n));
	close(pipeFds[0]);
	int status = 0;
	ASSERT_EQ(waitpid(pid, &status, 0), pid);
	if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
		GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
	EXPECT_EQ(got.substr(0, got.find("---\n")), "0\n" + oldBytes);
	EXPECT_NE(got.find("No space left on device"), std::string::npos) << got;
}
} // namespace
