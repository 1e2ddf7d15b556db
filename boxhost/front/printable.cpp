#include "front/printable.h"

#include <cstdio>

// The plug-in escapes names in its own messages by the same rule (the README
// states it), so a name reads alike on the screen, in the log and in its
// messages; the host keeps its own copy, as it shares no code with plug-ins.
namespace
{
// The code point of the well-formed UTF-8 sequence at the start of `text`
// (shortest form, no surrogates, at most U+10FFFF) and its length; a length of
// 0 when the first byte starts none.
struct Decoded
{
	char32_t point;
	size_t length;
};

Decoded decode(std::string_view text)
{
	const auto lead = static_cast<unsigned char>(text[0]);
	if (lead < 0x80)
		return {lead, 1};
	size_t length = 0;
	char32_t point = 0;
	char32_t least = 0;
	if ((lead & 0xe0) == 0xc0)
		length = 2, point = lead & 0x1f, least = 0x80;
	else if ((lead & 0xf0) == 0xe0)
		length = 3, point = lead & 0x0f, least = 0x800;
	else if ((lead & 0xf8) == 0xf0)
		length = 4, point = lead & 0x07, least = 0x10000;
	if (length == 0 || text.size() < length)
		return {0, 0};
	for (size_t i = 1; i < length; ++i)
	{
		const auto next = static_cast<unsigned char>(text[i]);
		if ((next & 0xc0) != 0x80)
			return {0, 0};
		point = point << 6 | (next & 0x3f);
	}
	if (point < least || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff))
		return {0, 0};
	return {point, length};
}

void appendEscape(std::string& out, const char* format, unsigned value)
{
	char escape[8];
	std::snprintf(escape, sizeof escape, format, value);
	out += escape;
}
} // namespace

std::string boxhost::printable(std::string_view text)
{
	std::string out;
	out.reserve(text.size());
	while (!text.empty())
	{
		const Decoded d = decode(text);
		if (d.length == 0 || d.point < 0x20 || d.point == 0x7f)
		{
			const auto byte = static_cast<unsigned char>(text[0]);
			switch (byte)
			{
			case '\n': out += "\\n"; break;
			case '\r': out += "\\r"; break;
			case '\t': out += "\\t"; break;
			case 0x1b: out += "\\e"; break;
			default: appendEscape(out, "\\x%02x", byte);
			}
			text.remove_prefix(1);
			continue;
		}
		if (d.point >= 0x80 && d.point <= 0x9f)
			appendEscape(out, "\\u%04x", static_cast<unsigned>(d.point));
		else
			out.append(text.substr(0, d.length));
		text.remove_prefix(d.length);
	}
	return out;
}

std::string boxhost::printableLines(std::string_view text)
{
	std::string out;
	for (size_t start = 0;;)
	{
		const size_t end = text.find('\n', start);
		out += printable(text.substr(start, end - start));
		if (end == std::string_view::npos)
			return out;
		out += '\n';
		start = end + 1;
	}
}

bool boxhost::needsEscapes(std::string_view text)
{
	return printable(text) != text;
}
