#pragma once
// Runs the real box host with the plug-in in a child process, driven by a
// script, and collects what it printed, logged and its exit status.
#include <map>
#include <string>
#include <vector>

struct HostRun
{
	int status = -1;             // exit status, or 128 + signal
	std::string out;             // standard output
	std::string err;             // standard error
	std::vector<std::string> log; // lines of --log
	std::vector<std::string> screens; // each `screen` dump, without its marker lines
};

// Fields left out of a brace list start empty ({}: clang then knows they are
// meant to).
struct HostOptions
{
	std::string script;                   // the script text
	std::string config;                   // VOVEDADAV_CONFIG
	std::vector<std::string> args{};      // further options before the plug-in
	std::map<std::string, std::string> env{}; // further environment
	std::string plugin{};                 // defaults to the built plug-in
	int timeoutSeconds = 120;             // the host is killed (by its id) after this
	// When given, the host's whole argument list: script, log, args and plugin are not used.
	std::vector<std::string> commandLine{};
};

HostRun runBoxhost(const HostOptions& options);

// The lines of one screen dump.
std::vector<std::string> screenLines(const std::string& screen);
// The screen rows holding text, blanks at both ends trimmed.
std::vector<std::string> trimmedRows(const std::string& screen);
// Whether a row of the screen holds `text`.
bool hasRow(const std::string& screen, const std::string& text);
// The device's lines of the log (opening, format, close) in their order. A
// paced device's underruns are left out: one comes wherever the machine fell
// behind the card.
std::vector<std::string> soundLines(const std::vector<std::string>& log);
// The longest gap a paced device told of ("sound-underrun MS"), in ms; 0 for none.
long longestGapMs(const std::vector<std::string>& log);
