// Names that hold control bytes, through the box host: what the plug-in prints
// about them stays one line.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/boxhost_run.h"
#include "support/tempdir.h"

namespace
{
// A track that cannot be opened, named with a line feed: "Error opening file"
// arrives as one line that names it whole.
TEST(E2eNames, ErrorOpeningFileStaysOneLine)
{
	TempDir tmp;
	const std::string music = tmp.mkdir("music");
	ASSERT_EQ(mkfifo((music + "/fi\nfo.mp3").c_str(), 0600), 0);
	HostOptions options;
	options.config = tmp.write("settings", "random=0\nbackground=0\npath=" + music + "\n");
	options.script = "key down\nkey ok\nwait err\nkey cancel\n";
	const HostRun run = runBoxhost(options);
	EXPECT_EQ(run.status, 0) << run.err;
	std::vector<std::string> errors;
	for (const std::string& line : run.log)
		if (line.rfind("err ", 0) == 0)
			errors.push_back(line);
	ASSERT_FALSE(errors.empty());
	for (const std::string& line : errors)
		EXPECT_EQ(line, "err Error opening file " + music + "/fi\\nfo.mp3");
}
} // namespace
