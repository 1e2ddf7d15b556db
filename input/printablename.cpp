/*
 * Turns arbitrary bytes into text without raw control characters. The name is walked character by
 * character: a validator measures the one at each position, which is then copied whole or replaced
 * by an escape. Addresses first lose their user information, then take the same path.
 */
#include "input/printablename.h"

#include <cstdio>

namespace
{
// Bytes of the valid UTF-8 character at `at` (not overlong, no surrogates, at
// most U+10FFFF); 0 when there is none.
size_t utf8Size(const std::string& text, size_t at)
{
	const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
	const unsigned char lead = byte(0);
	if (lead < 0x80)
		return 1;
	size_t size;
	// E0 and F0 narrow it against overlong forms, ED against surrogates, F4 against values past
	// U+10FFFF.
	unsigned char low = 0x80, high = 0xbf; // the second byte's range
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
	// The length test comes first, so a character cut off by the end of the text is refused before
	// its second byte is read.
	if (text.size() - at < size || byte(1) < low || byte(1) > high)
		return 0;
	for (size_t i = 2; i < size; ++i)
		if ((byte(i) & 0xc0) != 0x80)
			return 0;
	return size;
}
} // namespace

std::string printableName(const std::string& name)
{
	std::string out;
	out.reserve(name.size());
	for (size_t at = 0; at < name.size();)
	{
		const size_t size = utf8Size(name, at);
		const auto first = static_cast<unsigned char>(name[at]);
		char escape[8] = "";
		if (size == 0 || (size == 1 && (first < 0x20 || first == 0x7f)))
		{
			switch (first)
			{
			case '\n':
				out += "\\n";
				break;
			case '\r':
				out += "\\r";
				break;
			case '\t':
				out += "\\t";
				break;
			case 0x1b:
				out += "\\e";
				break;
			default:
				std::snprintf(escape, sizeof escape, "\\x%02x", first);
				out += escape;
			}
			// Only one byte is passed, so a valid character after a broken lead survives: C3 41
			// gives "\xc3A".
			++at;
			continue;
		}
		// The C1 controls, U+0080-U+009F.
		if (size == 2 && first == 0xc2 && static_cast<unsigned char>(name[at + 1]) < 0xa0)
		{
			// After the lead C2 the second byte equals the code point: C2 85 is U+0085.
			std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(name[at + 1]));
			out += escape;
		}
		else
			out.append(name, at, size);
		at += size;
	}
	return out;
}

std::string printableSource(const std::string& name)
{
	const size_t scheme = name.find("://");
	if (scheme == std::string::npos)
		return printableName(name);
	const size_t host = scheme + 3;
	// The user information ends at the last "@" before the path, the query or
	// the fragment.
	const size_t hostEnd = name.find_first_of("/?#", host);
	// hostEnd is at least 3 here, so the subtraction cannot wrap.
	const size_t at = name.rfind('@', hostEnd == std::string::npos ? std::string::npos : hostEnd - 1);
	if (at == std::string::npos || at < host)
		return printableName(name);
	return printableName(name.substr(0, host) + name.substr(at + 1));
}
