#include "printable.h"

#include <cstdio>

namespace
{
// Bytes of the valid UTF-8 character at the start of text (not overlong, no
// surrogates, at most U+10FFFF); 0 when there is none.
size_t utf8Size(std::string_view text)
{
	const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
	const unsigned char lead = byte(0);
	size_t size;
	unsigned char low = 0x80, high = 0xbf; // allowed range of the second byte
	if (lead < 0x80)
		return 1;
	if (lead >= 0xc2 && lead <= 0xdf)
		size = 2;
	else if (lead >= 0xe0 && lead <= 0xef)
	{
		size = 3;
		low = lead == 0xe0 ? 0xa0 : 0x80;
		high = lead == 0xed ? 0x9f : 0xbf;
	}
	else if (lead >= 0xf0 && lead <= 0xf4)
	{
		size = 4;
		low = lead == 0xf0 ? 0x90 : 0x80;
		high = lead == 0xf4 ? 0x8f : 0xbf;
	}
	else
		return 0;
	if (text.size() < size || byte(1) < low || byte(1) > high)
		return 0;
	for (size_t i = 2; i < size; ++i)
		if ((byte(i) & 0xc0) != 0x80)
			return 0;
	return size;
}

bool isControl(unsigned char c)
{
	return c < 0x20 || c == 0x7f;
}

// The C1 controls U+0080-U+009F, encoded as 0xc2 0x80-0x9f.
bool isC1(std::string_view text, size_t size)
{
	return size == 2 && static_cast<unsigned char>(text[0]) == 0xc2 && static_cast<unsigned char>(text[1]) < 0xa0;
}

void appendEscape(std::string& out, unsigned char c)
{
	switch (c)
	{
	case '\n':
		out += "\\n";
		return;
	case '\r':
		out += "\\r";
		return;
	case '\t':
		out += "\\t";
		return;
	case 0x1b:
		out += "\\e";
		return;
	default:
		char hex[5];
		std::snprintf(hex, sizeof hex, "\\x%02x", c);
		out += hex;
	}
}

std::string escape(std::string_view text, bool keepLineFeeds)
{
	std::string out;
	out.reserve(text.size());
	while (!text.empty())
	{
		const size_t size = utf8Size(text);
		const unsigned char first = static_cast<unsigned char>(text[0]);
		if (size == 0 || (size == 1 && isControl(first) && !(keepLineFeeds && first == '\n')))
		{
			appendEscape(out, first);
			text.remove_prefix(1);
			continue;
		}
		if (isC1(text, size))
		{
			char code[7];
			std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned char>(text[1]));
			out += code;
		}
		else
			out.append(text.data(), size);
		text.remove_prefix(size);
	}
	return out;
}
} // namespace

bool boxhost::needsEscapes(std::string_view text)
{
	while (!text.empty())
	{
		const size_t size = utf8Size(text);
		if (size == 0 || (size == 1 && isControl(static_cast<unsigned char>(text[0]))) || isC1(text, size))
			return true;
		text.remove_prefix(size);
	}
	return false;
}

std::string boxhost::printable(std::string_view text)
{
	return escape(text, false);
}

std::string boxhost::printableLines(std::string_view text)
{
	return escape(text, true);
}
