// The orders of the play list's records: byte order of names, signed indices.
#include <gtest/gtest.h>

#include "library/records.h"

namespace
{
struct Pair
{
	const char* name;
	std::string first;
	std::string second; // comes strictly after first
};

class ByteOrder : public ::testing::TestWithParam<Pair>
{
};

TEST_P(ByteOrder, FirstComesBeforeSecondForFilesAndDirectories)
{
	const Pair& p = GetParam();
	NameStore store;
	const CMP3 a{store.add(p.first)}, b{store.add(p.second)};
	EXPECT_TRUE(sortByFilename(a, b));
	EXPECT_FALSE(sortByFilename(b, a));
	const DIR1 da{p.first}, db{p.second};
	EXPECT_TRUE(sortFilename(da, db));
	EXPECT_FALSE(sortFilename(db, da));
}

INSTANTIATE_TEST_SUITE_P(
    Names, ByteOrder,
    ::testing::Values(Pair{"Prefix", "abc", "abcd"}, Pair{"UpperBeforeLower", "ABC", "abc"},
                      Pair{"ZebraBeforeApple", "Zebra", "apple"}, Pair{"DigitsByByte", "Track10.mp3", "Track2.mp3"},
                      Pair{"EmptyFirst", "", "a"},
                      // "*SUB*/" sorts after a blank and before digits, letters, '-', '.', '_'
                      Pair{"BlankBeforeSub", " x.mp3", "*SUB*/a/b.mp3"}, Pair{"SubBeforeDash", "*SUB*/z/z.mp3", "-a.mp3"},
                      Pair{"SubBeforeDot", "*SUB*/z/z.mp3", ".a.mp3"}, Pair{"SubBeforeDigit", "*SUB*/z/z.mp3", "0.mp3"},
                      Pair{"SubBeforeLetter", "*SUB*/z/z.mp3", "A.mp3"},
                      Pair{"SubBeforeUnderscore", "*SUB*/z/z.mp3", "_.mp3"},
                      // bytes above 0x7F come after every ASCII byte, read unsigned
                      Pair{"HighByteAfterAscii", "caf~.mp3", "caf\xc3\xa9.mp3"},
                      Pair{"DeleteBeforeHighByte", "a\x7f", "a\x80"},
                      Pair{"NulThenByte", std::string("a\0b", 3), std::string("a\0c", 3)},
                      Pair{"NulAfterEnd", std::string("a", 1), std::string("a\0", 2)}),
    [](const ::testing::TestParamInfo<Pair>& info) { return std::string(info.param.name); });

TEST(RecordOrder, EqualNamesAreNeitherBefore)
{
	NameStore store;
	const CMP3 a{store.add("same.mp3")}, b{store.add("same.mp3")};
	EXPECT_FALSE(sortByFilename(a, b));
	EXPECT_FALSE(sortByFilename(b, a));
	EXPECT_FALSE(sortFilename(DIR1{"d"}, DIR1{"d"}));
}

TEST(RecordOrder, IndexComparesSigned)
{
	const CMP3 minus{{}, -1}, zero{{}, 0}, one{{}, 1}, big{{}, INT32_MAX};
	EXPECT_TRUE(sortByIndex(minus, zero));
	EXPECT_TRUE(sortByIndex(zero, one));
	EXPECT_TRUE(sortByIndex(minus, big));
	EXPECT_FALSE(sortByIndex(one, one));
	EXPECT_FALSE(sortByIndex(big, minus));
}

// Names of every size, in and out of the blocks, come back as they were
// given, also after many more were added.
TEST(NameStore, NamesComeBackWhole)
{
	NameStore store;
	std::vector<std::string> given;
	std::vector<RecordName> kept;
	for (size_t size : {0ul, 1ul, 255ul, 518ul, 4095ul, 4096ul, 5000ul, 70000ul})
		for (int i = 0; i < 40; ++i)
		{
			std::string name(size, char('a' + i % 26));
			if (size > 1)
				name[size / 2] = '\0';
			given.push_back(name.substr(0, NameStore::sizeLimit));
			kept.push_back(store.add(name));
		}
	for (size_t i = 0; i < given.size(); ++i)
		ASSERT_EQ(kept[i].view(), given[i]) << i;
	EXPECT_EQ(RecordName().view(), "");
}
} // namespace
