// The shuffle of random mode.
#include "library/randomorder.h"

#include <cstdlib>
#include <ctime>

#include <algorithm>
#include <utility>

#include "library/nameorder.h"

void randomOrder(std::vector<CMP3>& files)
{
	srandom(static_cast<unsigned>(time(nullptr)));
	const long n = static_cast<long>(files.size());
	if (n == 0)
		return;
	for (CMP3& file : files)
		file.index = static_cast<int32_t>(random() % n);
	files.front().index = -1;
	// The indices are sorted beside the positions, and each record then moved
	// once to its place, as sortByIndex orders them.
	std::vector<std::pair<int32_t, size_t>> drawn;
	drawn.reserve(files.size());
	for (size_t i = 0; i < files.size(); ++i)
		drawn.emplace_back(files[i].index, i);
	std::sort(drawn.begin(), drawn.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
	std::vector<size_t> order;
	order.reserve(drawn.size());
	for (const auto& d : drawn)
		order.push_back(d.second);
	drawn = {};
	placeRecords(files, 0, order);
}
