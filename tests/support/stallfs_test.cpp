// The stalling file system: a faithful read-only pass-through whose reads are
// held and released as the test says.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/stallfs.h"
#include "support/tempdir.h"

namespace
{
std::string pattern(size_t size)
{
	std::string bytes(size, '\0');
	for (size_t i = 0; i < size; ++i)
		bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
	return bytes;
}

// Reads a file in 64 KiB steps, telling how far it got.
struct Reader
{
	explicit Reader(const std::string& path)
	    : thread([this, path] {
		      const int fd = open(path.c_str(), O_RDONLY);
		      char chunk[65536];
		      ssize_t n;
		      while (fd >= 0 && (n = read(fd, chunk, sizeof chunk)) > 0)
		      {
			      bytes.append(chunk, static_cast<size_t>(n));
			      got = bytes.size();
		      }
		      if (fd >= 0)
			      close(fd);
		      done = true;
	      })
	{
	}
	~Reader()
	{
		if (thread.joinable())
			thread.join();
	}
	std::atomic<size_t> got{0};
	std::atomic<bool> done{false};
	std::string bytes;
	std::thread thread;
};
} // namespace

TEST(StallFs, PassesFilesAndFoldersThroughReadOnly)
{
	TempDir backing;
	const std::string content = pattern(300000);
	backing.write("music/a b.mp3", content);
	VOVE_STALLFS_OR_SKIP(fs, backing.path());

	EXPECT_EQ(readFile(fs->path("music/a b.mp3")), content);
	struct stat st{};
	ASSERT_EQ(stat(fs->path("music/a b.mp3").c_str(), &st), 0);
	EXPECT_EQ(st.st_size, 300000);
	EXPECT_LT(open(fs->path("music/a b.mp3").c_str(), O_WRONLY), 0);
	EXPECT_LT(open(fs->path("music/new").c_str(), O_WRONLY | O_CREAT, 0644), 0);
	EXPECT_EQ(readFile(backing / "music/a b.mp3"), content);
}

TEST(StallFs, HoldsTheReadOfTheGivenByteUntilReleased)
{
	TempDir backing;
	const std::string content = pattern(1 << 20);
	backing.write("a.mp3", content);
	backing.write("b.mp3", "other");
	VOVE_STALLFS_OR_SKIP(fs, backing.path());

	fs->holdReadsAt("a.mp3", 600000);
	// Reads of other files and of a.mp3 before the byte are not held.
	EXPECT_EQ(readFile(fs->path("b.mp3")), "other");
	Reader reader(fs->path("a.mp3"));
	fs->waitHeld();
	// The read that covers the byte has not returned.
	EXPECT_LE(reader.got.load(), 600000u);
	EXPECT_FALSE(reader.done.load());
	fs->release();
	reader.thread.join();
	EXPECT_EQ(reader.bytes, content);

	// A hold fires once: the same file reads through now.
	EXPECT_EQ(readFile(fs->path("a.mp3")), content);
}

TEST(StallFs, EndingItReleasesAHeldRead)
{
	TempDir backing;
	const std::string content = pattern(1 << 20);
	backing.write("a.mp3", content);
	VOVE_STALLFS_OR_SKIP(fs, backing.path());
	const std::string mount = fs->mountPoint();

	fs->holdReadsAt("a.mp3", 0);
	Reader reader(fs->path("a.mp3"));
	fs->waitHeld();
	fs.reset();
	reader.thread.join();
	EXPECT_TRUE(reader.done.load());
	// The mount and its folder are gone.
	EXPECT_NE(access(mount.c_str(), F_OK), 0);
}

TEST(StallFs, StallsAtItsPeriod)
{
	TempDir backing;
	backing.write("a.mp3", pattern(1 << 20));
	VOVE_STALLFS_OR_SKIP(fs, backing.path());

	fs->stallEvery(300, 20);
	const int fd = open(fs->path("a.mp3").c_str(), O_RDONLY);
	ASSERT_GE(fd, 0);
	char chunk[4096];
	ASSERT_GT(read(fd, chunk, sizeof chunk), 0);
	// Past the period of reading the next read waits the stall (a lower
	// bound: no machine reads a stalled medium faster).
	std::this_thread::sleep_for(std::chrono::milliseconds(30));
	const auto start = std::chrono::steady_clock::now();
	ASSERT_GT(pread(fd, chunk, sizeof chunk, 512 * 1024), 0);
	EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
	close(fd);
}
