#pragma once
// Sorting names in byte order with keys: sixteen bytes of each name as two
// numbers, taken behind the bytes all the names share (and, where keys tie,
// the next sixteen), so that comparisons are of integers; each record is
// moved once, to its place.
#include <cstddef>
#include <string_view>
#include <vector>

#include "library/records.h"

// Sorts files[begin, end) as sortByFilename orders them.
void sortRecordsByName(std::vector<CMP3>& files, size_t begin, size_t end);

// Puts the records at files[order[i]] to files[begin + i], for i below
// order's size; order holds each index of that range once (and is used up).
void placeRecords(std::vector<CMP3>& files, size_t begin, std::vector<size_t>& order);

// Sorts names in byte order.
void sortNames(std::vector<std::string_view>& names);
// Sorts NUL-terminated names (no NUL inside) in byte order.
void sortNames(std::vector<const char*>& names);
