#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "edebug.h"
#include "runner/hostlog.h"
#include "front/printable.h"

// Debug output goes to the event log when there is one, else to standard error.
void eDebug(const char* fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	std::string text;
	const bool formatted = boxhost::formatText(text, fmt, args);
	va_end(args);
	if (!formatted)
		return;
	while (!text.empty() && text.back() == '\n')
		text.pop_back();
	if (boxhost::logIsOpen())
		boxhost::logEvent("debug %s", text.c_str());
	else
		std::fprintf(stderr, "%s\n", boxhost::printable(text).c_str());
}
