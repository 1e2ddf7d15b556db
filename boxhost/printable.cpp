#include "printable.h"

#include "player/printablename.h"

// The plug-in escapes names for its own messages the same way; one rule for
// both, so a name reads alike on the screen, in the log and in its messages.
std::string boxhost::printable(std::string_view text)
{
	return printableName(std::string(text));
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
