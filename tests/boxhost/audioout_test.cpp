// --audio-out FILE through the real host and the OSS wrapper: the first
// opening of the sound device goes into FILE as it is, later ones into new
// numbered files; nothing the run did not make is removed or overwritten.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/boxhost_run.h"
#include "support/tempdir.h"

namespace
{
// What the probe's opening i writes.
std::string opening(int i)
{
	return std::string(4096, static_cast<char>(i + 1));
}

bool exists(const std::string& path)
{
	struct stat st{};
	return lstat(path.c_str(), &st) == 0;
}

class AudioOut : public ::testing::Test
{
protected:
	TempDir tmp;

	HostRun sound(int openings, const std::string& file)
	{
		HostOptions options;
		options.plugin = PROBE_PLUGIN;
		options.env["BOXHOST_PROBE"] = "sound " + std::to_string(openings);
		options.args = {"--audio-out", file};
		return runBoxhost(options);
	}
};
} // namespace

// A capture from an earlier run and neighbours with numeric suffixes stay; a
// second run rewrites FILE and numbers on after everything that is there.
TEST_F(AudioOut, FirstOpeningTruncatesTheFileLaterOnesTakeFreeNumbers)
{
	const std::string file = tmp.write("report", std::string(10000, 'x'));
	tmp.write("report.20240101", "a neighbour");
	tmp.write("report.0001", "an earlier capture");
	const HostRun first = sound(3, file);
	ASSERT_EQ(first.status, 0) << first.err;
	EXPECT_TRUE(readFile(file) == opening(0));
	EXPECT_EQ(readFile(file + ".20240101"), "a neighbour");
	EXPECT_EQ(readFile(file + ".0001"), "an earlier capture");
	EXPECT_TRUE(readFile(file + ".0002") == opening(1));
	EXPECT_TRUE(readFile(file + ".0003") == opening(2));

	const HostRun again = sound(2, file);
	ASSERT_EQ(again.status, 0) << again.err;
	EXPECT_TRUE(readFile(file) == opening(0));
	EXPECT_TRUE(readFile(file + ".0002") == opening(1)) << "the first run's captures stay";
	EXPECT_TRUE(readFile(file + ".0003") == opening(2));
	EXPECT_TRUE(readFile(file + ".0004") == opening(1));
	EXPECT_FALSE(exists(file + ".0005"));
	EXPECT_EQ(readFile(file + ".20240101"), "a neighbour");
}

// A character device (here a private null device) takes every opening, and
// is neither removed nor joined by numbered files.
TEST_F(AudioOut, CharacterDeviceTakesEveryOpening)
{
	const std::string node = tmp / "null";
	if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
		GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
	const HostRun run = sound(3, node);
	ASSERT_EQ(run.status, 0) << run.err;
	struct stat st{};
	ASSERT_EQ(lstat(node.c_str(), &st), 0);
	EXPECT_TRUE(S_ISCHR(st.st_mode));
	EXPECT_EQ(st.st_rdev, makedev(1, 3));
	EXPECT_FALSE(exists(node + ".0001"));
	int closings = 0;
	for (const std::string& line : run.log)
		closings += line == "sound-close 4096";
	EXPECT_EQ(closings, 3);
}

// A link is written through and stays a link; a numbered name that is a
// dangling link is skipped, not followed.
TEST_F(AudioOut, SymbolicLinkIsWrittenThroughNumberedLinksAreSkipped)
{
	const std::string target = tmp.write("target.raw", "old");
	const std::string link = tmp / "cap.raw";
	ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
	ASSERT_EQ(symlink((tmp / "elsewhere").c_str(), (link + ".0001").c_str()), 0);
	const HostRun run = sound(2, link);
	ASSERT_EQ(run.status, 0) << run.err;
	struct stat st{};
	ASSERT_EQ(lstat(link.c_str(), &st), 0);
	EXPECT_TRUE(S_ISLNK(st.st_mode));
	EXPECT_TRUE(readFile(target) == opening(0));
	EXPECT_FALSE(exists(tmp / "elsewhere"));
	EXPECT_TRUE(readFile(link + ".0002") == opening(1));
}

// What cannot take a capture is refused at the start with one line, and left as it is.
TEST_F(AudioOut, FolderAndFifoAreRefusedWithOneLine)
{
	const std::string fifo = tmp / "fifo";
	ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
	const std::pair<std::string, std::string> cases[] = {
	    {tmp.mkdir("folder"), "is a folder"},
	    {fifo, "is neither a regular file nor a character device"},
	};
	for (const auto& [path, message] : cases)
	{
		const HostRun run = sound(1, path);
		EXPECT_EQ(run.status, 2) << path;
		EXPECT_EQ(run.err, "boxhost: --audio-out: " + path + " " + message +
		                       "\nTry 'boxhost --help' for more information.\n");
		EXPECT_TRUE(exists(path));
	}
}
