#pragma once
// What the plug-in and its children print. Once captured, standard output and
// standard error are pipes read line by line by a thread of the host: each
// line goes into the log as `out TEXT` or `err TEXT`. The host's own messages
// and screen dumps go to the terminal's output and error as before (std::cout,
// std::cerr and hostOutput()).
#include <chrono>
#include <cstdio>
#include <string>

namespace boxhost
{
// echoErrors: each `err` line also goes to the host's standard error.
bool captureOutput(bool echoErrors, std::string& error);
// Reads what is still in the pipes and puts standard output and error back.
void releaseOutput();
// The terminal's own standard output (standard output before the capture).
FILE* hostOutput();
// Readable after each `err` line (-1 before the capture).
int errorNotifier();
// The last `err` line, when there has been one since the last call.
bool takeLastError(std::string& line);
} // namespace boxhost
