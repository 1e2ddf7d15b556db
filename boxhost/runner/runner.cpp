#include "runner/runner.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "sound/audioout.h"
#include "loop/consoleapp.h"
#include "front/frontend.h"
#include "runner/hostlog.h"
#include "loop/mainloop.h"
#include "runner/pluginoutput.h"
#include "front/script.h"
#include "widgets/skin.h"
#include "etimer.h"

namespace
{
const char* const usage =
    "usage: boxhost [options] PLUGIN.so\n"
    "Runs a set-top box GUI plug-in in this terminal, or headless from a script.\n"
    "\n"
    "Options:\n"
    "  --script FILE     headless; read the lines of FILE (- for standard input):\n"
    "                      key NAME     up, down, left, right, ok, cancel, red, green, yellow, blue\n"
    "                      text STRING  typed into the field being edited\n"
    "                      sleep MS     let the loop run on (timers, children)\n"
    "                      wait WORD [MS]  let the loop run on until a log line starting with WORD\n"
    "                                   is written (since the previous line was taken, and after\n"
    "                                   the line the previous wait took); after MS (default\n"
    "                                   10000) the host says so and exits with status 4\n"
    "                      screen       print the screen between \"--- screen ---\" and \"--- end ---\"\n"
    "                      # comment    ignored, as are blank lines\n"
    "  --log FILE        one line per host event: decoder-set W0 W1, still-picture PATH,\n"
    "                    child-start PID COMMAND, child-end PID, debug TEXT,\n"
    "                    sound-open RATE CHANNELS FORMAT, sound-format RATE CHANNELS FORMAT,\n"
    "                    sound-close BYTES (FORMAT as ALSA names it: S16_BE, S16_LE, U8, S8),\n"
    "                    sound-underrun MS (with --realtime: the device ran dry for MS),\n"
    "                    tick MS (a repeating timer of MS fired)\n"
    "  --audio-out FILE  save everything the sound device takes, raw, in the format of its\n"
    "                    sound-open line: the first opening into FILE (a file is truncated, a\n"
    "                    character device such as /dev/null takes every opening), later ones\n"
    "                    into FILE.0001, FILE.0002, ..., skipping names that exist; nothing\n"
    "                    is removed\n"
    "  --realtime        the sound device takes the sound at a sound card's pace (silent\n"
    "                    unless --audio-out); otherwise --audio-out saves it as fast as it comes\n"
    "  --fontsize N      the skin's value \"fontsize\" (without it the skin has none)\n"
    "  --version         show the versions of the box host and of the plug-in it was built with\n"
    "  -h, --help        show this text\n"
    "\n"
    "Keys in the terminal: arrows, Enter = ok, Esc or Backspace = cancel,\n"
    "F1-F4 = red, green, yellow, blue.\n"
    "\n"
    "What the plug-in prints goes into the log as out TEXT and err TEXT lines; in the\n"
    "terminal its last err line shows on the help line, with --script on standard error.\n"
    "While the host's own sound device plays, the help line starts with the time it has\n"
    "played, its rate and channels. Without a sound card (and without --audio-out) the\n"
    "sound is played silently at a sound card's pace.\n"
    "\n"
    "Exit status: 0 when plugin_exec returned 0, 1 when it returned anything else,\n"
    "2 for bad usage, a terminal that cannot show the screen (TERM=dumb), a plug-in\n"
    "that cannot be loaded or a missing sound device of the host's own, 3 when the\n"
    "script ended first, 4 when a script's wait ran out, 128 + the signal's number\n"
    "when a signal ended it (130 after Ctrl-C, 129 after a hang-up, 143 after a kill).\n"
    "\n"
    "The plug-in's settings file is /var/tuxbox/config/deruzader.oriv unless the\n"
    "environment variable VOVEDADAV_CONFIG names another file.\n";

struct Options
{
	std::string script;
	bool scripted = false;
	std::string log;
	std::string audioOut;
	bool audioOutGiven = false;
	bool realtime = false;
	bool fontsizeGiven = false;
	int fontsize = 0;
	std::string plugin;
};

int badUsage(const std::string& message)
{
	std::cerr << "boxhost: " << message << "\nTry 'boxhost --help' for more information.\n";
	return 2;
}

// 0 and the options, -1 after --help or --version, else the exit status for bad usage.
int parseOptions(int argc, char** argv, Options& options)
{
	enum
	{
		optScript = 1,
		optLog,
		optAudioOut,
		optRealtime,
		optFontsize,
		optVersion,
		optHelp,
	};
	static const option longOptions[] = {
	    {"script", required_argument, nullptr, optScript},   {"log", required_argument, nullptr, optLog},
	    {"audio-out", required_argument, nullptr, optAudioOut}, {"fontsize", required_argument, nullptr, optFontsize},
	    {"realtime", no_argument, nullptr, optRealtime},      {"help", no_argument, nullptr, optHelp},
	    {"version", no_argument, nullptr, optVersion},        {nullptr, 0, nullptr, 0},
	};
	opterr = 0;
	optind = 1;
	int opt;
	while ((opt = getopt_long(argc, argv, ":h", longOptions, nullptr)) != -1)
	{
		switch (opt)
		{
		case optScript:
			options.script = optarg;
			options.scripted = true;
			break;
		case optLog:
			options.log = optarg;
			break;
		case optAudioOut:
			options.audioOut = optarg;
			options.audioOutGiven = true;
			break;
		case optRealtime:
			options.realtime = true;
			break;
		case optFontsize:
		{
			char* end = nullptr;
			errno = 0;
			const long value = std::strtol(optarg, &end, 10);
			if (!*optarg || *end || errno || value <= 0 || value > INT_MAX)
				return badUsage(std::string("--fontsize needs a positive number, not \"") + optarg + "\"");
			options.fontsize = static_cast<int>(value);
			options.fontsizeGiven = true;
			break;
		}
		case optHelp:
		case 'h':
			std::cout << usage;
			return -1;
		case optVersion:
			// The plug-in tells no version of its own: the one built beside the host is meant.
			std::cout << "boxhost " BOXHOST_VERSION "\nvovedadav.so " BOXHOST_VERSION " (built with the box host)\n";
			return -1;
		case ':':
			return badUsage(std::string(argv[optind - 1]) + " needs a value");
		default:
			return badUsage(std::string("unknown option ") + argv[optind - 1]);
		}
	}
	if (optind != argc - 1)
		return badUsage(optind == argc ? "no plug-in given" : "only one plug-in can be run");
	options.plugin = argv[optind];
	if (options.audioOutGiven)
	{
		std::string error;
		if (!boxhost::checkAudioOut(options.audioOut, error))
			return badUsage(error);
	}
	return 0;
}

// Leaves at once: the plug-in's threads are not waited for, its children are.
[[noreturn]] void leaveNow(int status)
{
	boxhost::endAllChildren();
	boxhost::releaseOutput();
	std::cout.flush();
	std::fflush(stdout);
	std::fflush(stderr);
	_exit(status);
}

// The host leaves with `status` (a script's end, an end signal) as a user
// would: cancel is pressed, once in each round of the loop, until plugin_exec
// returns, so that the plug-in stops its players and joins their threads. A
// plug-in still running after this many presses is left at once.
const int cancelPresses = 20;
int leavingStatus = -1;

void leaveThroughPlugin(int status)
{
	if (leavingStatus < 0)
	{
		static eTimer press(eApp);
		press.timeout.connect([] {
			static int presses = 0;
			if (++presses > cancelPresses)
			{
				std::cerr << "boxhost: the plug-in did not end after " << cancelPresses << " presses of cancel"
				          << std::endl;
				leaveNow(leavingStatus);
			}
			boxhost::deliverKey(boxhost::Key::cancel);
		});
		press.start(0, false);
	}
	// An end signal's status stands over a script's end that it brings about.
	if (leavingStatus < 0 || status > 128)
		leavingStatus = status;
}

// Ctrl-C, a kill or a hang-up while the plug-in runs. The three signals are
// blocked in every thread and taken by a thread of their own, so they are seen
// whatever the GUI and decoding threads are blocked in. Exactly one thread
// ends the host: the loop when it gets to it within a second (terminal back,
// children ended, then the plug-in left as above); otherwise, or at a second
// signal before the loop took it, the signal thread, at once, since the
// plug-in holds the GUI thread outside the loop.
sigset_t endSignals;
int signalPipe[2] = {-1, -1};
std::atomic<bool> interactive{false};
std::atomic<bool> exitTaken{false};
// Set by the loop once the terminal is back and the children are gone: a
// further signal then cuts the plug-in's leaving short.
std::atomic<bool> exitCleaned{false};

// Before any thread starts, so that every thread inherits the mask; the
// children get a clear mask back before exec.
void blockEndSignals()
{
	sigemptyset(&endSignals);
	for (int signal : {SIGINT, SIGTERM, SIGHUP})
		sigaddset(&endSignals, signal);
	pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);
	// The ends of children are taken by the main loop alone (mainloop.cpp).
	sigset_t childEnds;
	sigemptyset(&childEnds);
	sigaddset(&childEnds, SIGCHLD);
	pthread_sigmask(SIG_BLOCK, &childEnds, nullptr);
}

[[noreturn]] void endOnSignal()
{
	int number = 0;
	while (sigwait(&endSignals, &number) != 0)
	{
	}
	const unsigned char byte = static_cast<unsigned char>(number);
	(void)!write(signalPipe[1], &byte, 1);
	const timespec grace = {1, 0};
	bool again = sigtimedwait(&endSignals, nullptr, &grace) > 0;
	if (!exitTaken.exchange(true))
	{
		if (interactive)
			boxhost::terminalRestore();
		std::cerr << "boxhost: ended by signal " << number << " (the plug-in did not return to the loop)" << std::endl;
		boxhost::killChildrenNow();
		_exit(128 + number);
	}
	// The loop ends the host. Once it has put the terminal back and ended the
	// children, a further signal, or ten seconds of a plug-in that does not
	// leave, end it at once.
	const timespec patience = {10, 0};
	for (;;)
	{
		if (again && exitCleaned)
		{
			std::cout.flush();
			std::fflush(stdout);
			std::fflush(stderr);
			_exit(128 + number);
		}
		again = sigtimedwait(&endSignals, nullptr, &patience) > 0 || errno == EAGAIN;
	}
}

void watchEndSignals()
{
	if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
		return;
	eApp->addWatch(signalPipe[0], POLLIN, [](short) {
		unsigned char number = 0;
		if (read(signalPipe[0], &number, 1) != 1)
			return;
		if (exitTaken.exchange(true))
		{
			// The signal thread ends the host; this thread keeps off what it does.
			for (;;)
				pause();
		}
		if (interactive)
			boxhost::terminalStop();
		std::cerr << "boxhost: ended by signal " << int(number) << std::endl;
		boxhost::endAllChildren();
		exitCleaned = true;
		leaveThroughPlugin(128 + number);
	});
	std::thread(endOnSignal).detach();
}

using PluginExec = int (*)(void*);

PluginExec loadPlugin(const std::string& file, std::string& error)
{
	// dlopen searches the library path for a bare name; a file here is meant.
	const std::string path = file.find('/') == std::string::npos ? "./" + file : file;
	void* plugin = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
	if (!plugin)
	{
		error = dlerror();
		return nullptr;
	}
	dlerror();
	void* entry = dlsym(plugin, "plugin_exec");
	if (!entry)
	{
		const char* why = dlerror();
		error = file + ": no plugin_exec in it" + (why ? std::string(" (") + why + ")" : std::string());
		return nullptr;
	}
	return reinterpret_cast<PluginExec>(entry);
}
} // namespace

int boxhost::runHost(int argc, char** argv)
{
	Options options;
	const int parsed = parseOptions(argc, argv, options);
	if (parsed)
		return parsed < 0 ? 0 : parsed;

	const bool silent = runWithSoundWrapper(argv, options.audioOut, options.realtime);
	blockEndSignals();

	std::string error;
	if (!options.log.empty() && !openLog(options.log, error))
	{
		std::cerr << "boxhost: cannot write the log " << error << std::endl;
		return 2;
	}
	if (options.fontsizeGiven)
		setSkinValue("fontsize", options.fontsize);
	// From the plug-in's loading on, its output goes into the log.
	if (!captureOutput(options.scripted, error))
	{
		std::cerr << "boxhost: " << error << std::endl;
		return 2;
	}

	const PluginExec pluginExec = loadPlugin(options.plugin, error);
	if (!pluginExec)
	{
		std::cerr << "boxhost: cannot load the plug-in: " << error << std::endl;
		releaseOutput();
		return 2;
	}

	std::unique_ptr<Script> script;
	if (options.scripted)
	{
		script = std::make_unique<Script>(leaveThroughPlugin);
		if (!script->open(options.script, error))
		{
			std::cerr << "boxhost: cannot read the script " << error << std::endl;
			releaseOutput();
			return 2;
		}
		script->attach(*eApp);
	}
	else if (!terminalStart(*eApp, error))
	{
		std::cerr << "boxhost: " << error << std::endl;
		releaseOutput();
		return 2;
	}
	interactive = !options.scripted;
	if (silent && interactive)
		terminalSilent();
	else if (silent)
		std::cerr << "boxhost: no sound card: playing silently" << std::endl;
	watchEndSignals();

	const int result = pluginExec(nullptr);

	if (!options.scripted)
		terminalStop();
	script.reset();
	endAllChildren();
	releaseOutput();
	std::cout.flush();
	if (leavingStatus >= 0)
		return leavingStatus;
	return result == 0 ? 0 : 1;
}
