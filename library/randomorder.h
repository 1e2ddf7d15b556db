#pragma once
// The shuffle of random mode.
#include <vector>

#include "library/records.h"

// Seeds the generator with the time in seconds, gives every record a drawn
// index modulo the count, the first record -1 so it keeps its place, and sorts
// by index. Draws are independent, so equal indices are common.
void randomOrder(std::vector<CMP3>& files);
