// The shuffle of random mode.
#include "library/randomorder.h"

#include <cstdlib>
#include <ctime>

#include <algorithm>

void randomOrder(std::vector<CMP3>& files)
{
	srandom(static_cast<unsigned>(time(nullptr)));
	const long n = static_cast<long>(files.size());
	if (n == 0)
		return;
	for (CMP3& file : files)
		file.index = static_cast<int32_t>(random() % n);
	files.front().index = -1;
	std::sort(files.begin(), files.end(), [](const CMP3& a, const CMP3& b) { return sortByIndex(a, b); });
}
