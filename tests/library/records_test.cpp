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
	const CMP3 a{p.first}, b{p.second};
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
	const CMP3 a{"same.mp3"}, b{"same.mp3"};
	EXPECT_FALSE(sortByFilename(a, b));
	EXPECT_FALSE(sortByFilename(b, a));
	EXPECT_FALSE(sortFilename(DIR1{"d"}, DIR1{"d"}));
}

TEST(RecordOrder, IndexComparesSigned)
{
	const CMP3 minus{"x", -1}, zero{"x", 0}, one{"x", 1}, big{"x", INT32_MAX};
	EXPECT_TRUE(sortByIndex(minus, zero));
	EXPECT_TRUE(sortByIndex(zero, one));
	EXPECT_TRUE(sortByIndex(minus, big));
	EXPECT_FALSE(sortByIndex(one, one));
	EXPECT_FALSE(sortByIndex(big, minus));
}

} // namespace
