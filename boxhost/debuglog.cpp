#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "edebug.h"
#include "hostlog.h"

// Debug output goes to the event log when there is one, else to standard error.
void eDebug(const char* fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	char* formatted = nullptr;
	const int length = vasprintf(&formatted, fmt, args);
	va_end(args);
	if (length < 0)
		return;
	std::string text(formatted);
	std::free(formatted);
	while (!text.empty() && text.back() == '\n')
		text.pop_back();
	if (boxhost::logIsOpen())
		boxhost::logEvent("debug %s", text.c_str());
	else
		std::fprintf(stderr, "%s\n", text.c_str());
}
