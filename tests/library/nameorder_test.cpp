// Sorting by keys of the first bytes gives the byte order of the comparators,
// also where names agree in all the bytes of the keys and beyond.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "library/nameorder.h"

namespace
{
// Names that meet every case of the keys: equal in the first 8 or 16 bytes
// and differing after them, prefixes of each other around 8 and 16 bytes,
// bytes above 0x7F, duplicates, the empty name.
std::vector<std::string> awkwardNames()
{
	std::vector<std::string> names = {"",
	                                  "a",
	                                  "abcdefg",
	                                  "abcdefgh",
	                                  "abcdefghi",
	                                  "abcdefgh\x01",
	                                  "abcdefgh\xff",
	                                  "abcdefghijklmno",
	                                  "abcdefghijklmnop",
	                                  "abcdefghijklmnopq",
	                                  "abcdefghijklmnopa",
	                                  "abcdefghijklmnop\x80",
	                                  "*SUB*/album 000/song 001.ogg",
	                                  "*SUB*/album 000/song 000.ogg",
	                                  "*SUB*/album 000/song 000.ogg",
	                                  "caf\xc3\xa9.mp3",
	                                  "cafe.mp3",
	                                  "Track10.mp3",
	                                  "Track2.mp3"};
	std::mt19937 random(19);
	const std::string bytes = "aab.\x7f\x80\xff/*";
	for (int i = 0; i < 400; ++i)
	{
		std::string name = i % 2 ? "*SUB*/shared prefix/" : "";
		const size_t length = random() % 24;
		for (size_t k = 0; k < length; ++k)
			name += bytes[random() % bytes.size()];
		names.push_back(name);
	}
	return names;
}

TEST(NameOrder, RecordsAsTheComparatorOrdersThem)
{
	std::vector<std::string> names = awkwardNames();
	// Playlist lines may hold any byte, NUL too.
	names.push_back(std::string("abcdefgh\0b", 10));
	names.push_back(std::string("abcdefgh\0a", 10));
	names.push_back(std::string("abcdefgh", 8) + std::string(9, '\0'));
	NameStore store;
	std::vector<CMP3> files;
	for (const std::string& n : names)
		files.push_back(CMP3{store.add(n)});
	std::vector<CMP3> expected = files;
	std::sort(expected.begin(), expected.end(), sortByFilename);

	// Only the given range moves.
	const CMP3 before{store.add("zz before")}, after{store.add("\x01 after")};
	files.insert(files.begin(), before);
	files.push_back(after);
	sortRecordsByName(files, 1, files.size() - 1);
	ASSERT_EQ(files.size(), expected.size() + 2);
	EXPECT_EQ(files.front().filename.view(), before.filename.view());
	EXPECT_EQ(files.back().filename.view(), after.filename.view());
	for (size_t i = 0; i < expected.size(); ++i)
		EXPECT_EQ(files[i + 1].filename.view(), expected[i].filename.view()) << i;
}

TEST(NameOrder, NamesAsStrcmpOrdersThem)
{
	const std::vector<std::string> names = awkwardNames();
	std::vector<const char*> sorted;
	for (const std::string& n : names)
		sorted.push_back(n.c_str());
	sortNames(sorted);
	std::vector<std::string> expected = names;
	std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
		return bytesBefore(a, b);
	});
	ASSERT_EQ(sorted.size(), expected.size());
	for (size_t i = 0; i < expected.size(); ++i)
		EXPECT_EQ(sorted[i], expected[i]) << i;
}

TEST(NameOrder, SmallRangesAndOrderedInput)
{
	NameStore store;
	for (size_t n : {0u, 1u, 2u, 3u})
	{
		std::vector<CMP3> files;
		for (size_t i = 0; i < n; ++i)
			files.push_back(CMP3{store.add(std::to_string(n - i))});
		sortRecordsByName(files, 0, n);
		for (size_t i = 1; i < n; ++i)
			EXPECT_TRUE(sortByFilename(files[i - 1], files[i])) << n;
	}
	std::vector<CMP3> ordered{CMP3{store.add("a")}, CMP3{store.add("b")}, CMP3{store.add("c")}};
	sortRecordsByName(ordered, 0, 3);
	EXPECT_EQ(std::string(ordered[0].filename.view()) + std::string(ordered[1].filename.view()) +
	              std::string(ordered[2].filename.view()),
	          "abc");
}
} // namespace
