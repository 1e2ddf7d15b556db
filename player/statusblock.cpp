#include "player/statusblock.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
// The length of `text` cut to at most `max` bytes without splitting a UTF-8
// character.
size_t utf8Cut(const char* text, size_t max)
{
	const size_t length = strnlen(text, max + 1);
	if (length <= max)
		return length;
	size_t cut = max;
	// Back over the continuation bytes of the character the cut would split.
	for (int i = 0; i < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++i)
		--cut;
	return (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80 ? max : cut;
}
} // namespace

PlayerTexts StatusBlock::texts() const
{
	std::lock_guard<std::mutex> lock(textLock);
	return {infoText, totalText, title, artist, date, album, genre, lengthFinal};
}

void StatusBlock::setText(char* field, size_t size, const char* text)
{
	const size_t length = utf8Cut(text, size - 1);
	std::lock_guard<std::mutex> lock(textLock);
	std::memcpy(field, text, length);
	field[length] = '\0';
}

void StatusBlock::setLength(unsigned long long seconds, bool final)
{
	char text[48];
	std::snprintf(text, sizeof text, "%llu:%02llu", seconds / 60, seconds % 60);
	std::lock_guard<std::mutex> lock(textLock);
	if (live)
		return;
	// A length of more than seven digits of minutes is cut, as every text is.
	const size_t length = std::min(std::strlen(text), sizeof totalText - 1);
	std::memcpy(totalText, text, length);
	totalText[length] = '\0';
	lengthFinal = final;
}

void StatusBlock::setLive(bool isLive)
{
	std::lock_guard<std::mutex> lock(textLock);
	live = isLive;
	if (live)
		std::snprintf(totalText, sizeof totalText, "live");
}

unsigned long long estimateSeconds(long long bytes, long long bitsPerSecond)
{
	if (bitsPerSecond <= 0 || bytes <= 0)
		return 0;
	return static_cast<unsigned long long>(bytes) * 8 / static_cast<unsigned long long>(bitsPerSecond);
}
