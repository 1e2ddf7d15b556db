// The settings file as the window reads it at the start: what a save wrote
// comes back, only the exact text "1" turns shuffle on, and a missing or
// unreadable file gives the defaults.
#include <sys/stat.h>
#include <unistd.h>

#include "library/library_fixture.h"
#include "library/saved_settings.h"
#include "settings/configfile.h"

namespace
{
// Round trip: writeConfigFile produces the file and loadfirstconf reads it, so the two must agree
// on the format for each entry of savedSettings.
class SaveAndLoad : public LibraryTest, public ::testing::WithParamInterface<Saved>
{
};

TEST_P(SaveAndLoad, TheWindowReadsBackTheSameValues)
{
	const Saved& s = GetParam();
	Vovedadav& w = open({});
	const std::string file = tmp / "saved";
	ASSERT_TRUE(writeConfigFile(file.c_str(), s.random, s.background, s.path));
	// This has to follow open, which points the variable at its own settings file. From here
	// loadfirstconf reads the saved file instead.
	setenv("VOVEDADAV_CONFIG", file.c_str(), 1);
	w.loadfirstconf();
	EXPECT_EQ(W::path(w), s.path);
	EXPECT_EQ(W::randomMode(w), s.random);
}

INSTANTIATE_TEST_SUITE_P(Values, SaveAndLoad, ::testing::ValuesIn(savedSettings),
                         [](const ::testing::TestParamInfo<Saved>& info) { return std::string(info.param.name); });

// One settings file given as raw bytes, with the path and shuffle flag expected after reading it.
struct Read
{
	const char* name;
	std::string bytes;
	std::string path;
	bool random;
};

std::ostream& operator<<(std::ostream& out, const Read& c)
{
	return out << c.name;
}

class ReadSettings : public LibraryTest, public ::testing::WithParamInterface<Read>
{
};

TEST_P(ReadSettings, OnlyTheExactTextOneTurnsShuffleOn)
{
	Vovedadav& w = open({});
	// Starts from the opposite of the expected flag, so a load that leaves it untouched fails. For
	// "Yes" the flag is true beforehand and has to become false.
	W::randomMode(w) = !GetParam().random;
	// Overwrites the file open wrote under the same name, so VOVEDADAV_CONFIG already points at
	// it.
	tmp.write("settings", GetParam().bytes);
	w.loadfirstconf();
	EXPECT_EQ(W::path(w), GetParam().path);
	EXPECT_EQ(W::randomMode(w), GetParam().random);
}

INSTANTIATE_TEST_SUITE_P(Files, ReadSettings,
                         ::testing::Values(Read{"One", "random=1\nbackground=0\npath=/m\n", "/m", true},
                                           Read{"Yes", "random=yes\npath=/m\n", "/m", false},
                                           Read{"True", "random=true\npath=/m\n", "/m", false},
                                           Read{"OneAndBlank", "random=1 \npath=/m\n", "/m", false},
                                           Read{"Empty", "random=\npath=\n", "", false},
                                           Read{"KeysInAnyOrder", "path=/x\nrandom=1\n", "/x", true}),
                         [](const ::testing::TestParamInfo<Read>& info) { return std::string(info.param.name); });
} // namespace

TEST_F(LibraryTest, NoFileMeansRootAndShuffleOffAndCreatesNothing)
{
	// Opened with shuffle on and a path other than "/", so both defaults are seen to replace
	// earlier values.
	Vovedadav& w = open({}, true);
	ASSERT_TRUE(W::randomMode(w));
	const std::string file = tmp / "none";
	setenv("VOVEDADAV_CONFIG", file.c_str(), 1);
	w.loadfirstconf();
	EXPECT_EQ(W::path(w), "/");
	EXPECT_FALSE(W::randomMode(w));
	EXPECT_NE(access(file.c_str(), F_OK), 0);
}

// A settings file that cannot be read gives the defaults and one debug line.
TEST_F(LibraryTest, AnUnreadableFileIsSaidOnce)
{
	Vovedadav& w = open({}, true);
	const std::string file = tmp.write("locked", "random=1\npath=/m\n");
	// Mode 0600 shuts out everyone but the owner, and the load below runs as nobody.
	ASSERT_EQ(chmod(file.c_str(), 0600), 0);
	setenv("VOVEDADAV_CONFIG", file.c_str(), 1);
	const std::string said = debugOutputAsNobody(tmp, [&] {
		w.loadfirstconf();
		// The load changes only the child's copy of the window, so the values are checked here,
		// and a failure leaves through the exit status.
		if (W::path(w) != "/" || W::randomMode(w))
			_exit(1);
	});
	EXPECT_EQ(linesWith(said, "\n"), 1u) << said;
	EXPECT_EQ(linesWith(said, "cannot read " + file), 1u) << said;
}
