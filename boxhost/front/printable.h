#pragma once
// Text that came from files (names, tags, playlist lines, the plug-in's
// messages) made safe to print on a terminal, in a screen dump or as one line
// of the log: control bytes can neither move the cursor, retitle or clear the
// terminal, nor split a row.
#include <string>
#include <string_view>

namespace boxhost
{
// Every control character (bytes 0x00-0x1f and 0x7f, and U+0080-U+009F) and
// every byte that is not part of valid UTF-8 becomes a visible escape: "\n",
// "\r", "\t", "\e", "\xNN" or "\u00NN". Everything else is kept as it is. The
// result holds no line feed.
std::string printable(std::string_view text);
// The same for several lines: the line feeds between them are kept.
std::string printableLines(std::string_view text);
// Whether printable() would change the text.
bool needsEscapes(std::string_view text);
} // namespace boxhost
