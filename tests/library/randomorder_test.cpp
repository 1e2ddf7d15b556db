// The shuffle: the first record keeps its place, the rest is a permutation.
#include <gtest/gtest.h>

#include "library/folders.h"
#include "library/randomorder.h"

namespace
{
std::vector<CMP3> records(const std::vector<std::string>& names, NameStore& store)
{
	std::vector<CMP3> files;
	for (const std::string& n : names)
		files.push_back(CMP3{store.add(n)});
	return files;
}

TEST(RandomOrder, FirstKeepsItsPlaceAndTheRestIsAPermutation)
{
	for (size_t n : {0u, 1u, 2u, 3u, 10u, 200u})
	{
		// Zero-padded, so that the names come in name order.
		std::vector<std::string> names;
		for (size_t i = 0; i < n; ++i)
			names.push_back("f" + std::string(i < 10 ? "00" : i < 100 ? "0" : "") + std::to_string(i));
		NameStore store;
		std::vector<CMP3> files = records(names, store);
		randomOrder(files);
		ASSERT_EQ(files.size(), n);
		std::vector<std::string> got;
		for (const CMP3& f : files)
			got.emplace_back(f.filename.view());
		EXPECT_EQ(sorted(got), sorted(names)) << n;
		if (n == 0)
			continue;
		EXPECT_EQ(files[0].filename.view(), "f000") << n;
		EXPECT_EQ(files[0].index, -1) << n;
		for (size_t i = 1; i < n; ++i)
		{
			EXPECT_GE(files[i].index, 0);
			EXPECT_LT(files[i].index, static_cast<int32_t>(n));
			EXPECT_LE(files[i - 1].index, files[i].index);
		}
		if (n == 2)
		{
			EXPECT_EQ(got, names); // 0 or 1 after -1: never reordered
		}
		// 200 records left in the order they came (here name order) by
		// chance: far less likely than one in 10^100.
		if (n == 200)
		{
			EXPECT_NE(got, names);
		}
	}
}
} // namespace
