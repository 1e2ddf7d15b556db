/*
 * Changes a string in place, to ASCII upper case or to printf-style text, and returns the same
 * string so calls can be chained.
 */
#include "estring.h"

#include <cstdarg>
#include <cstdio>

eString& eString::upper()
{
	for (char& c : *this)
		if (c >= 'a' && c <= 'z')
			c = static_cast<char>(c - 'a' + 'A');
	return *this;
}

eString& eString::sprintf(const char* fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	va_list again;
	// Measuring the length uses up args, so the formatting pass needs its own copy.
	va_copy(again, args);
	const int length = std::vsnprintf(nullptr, 0, fmt, args);
	va_end(args);
	if (length < 0)
		clear();
	else
	{
		// Format into a separate buffer: an argument may be this string itself.
		std::string text(static_cast<size_t>(length) + 1, '\0');
		std::vsnprintf(&text[0], text.size(), fmt, again);
		text.resize(static_cast<size_t>(length));
		assign(std::move(text));
	}
	va_end(again);
	return *this;
}
