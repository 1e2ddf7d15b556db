#include "sound/audioout.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef BOXHOST_AOSS
#define BOXHOST_AOSS ""
#endif
#ifndef BOXHOST_PCM_INSTALLED
#define BOXHOST_PCM_INSTALLED ""
#endif
#ifndef BOXHOST_PCM_BUILT
#define BOXHOST_PCM_BUILT ""
#endif

#if defined(__SANITIZE_ADDRESS__)
#define BOXHOST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BOXHOST_ASAN 1
#endif
#endif

namespace
{
// Set in the re-run host; holds the descriptor of the generated ALSA
// configuration, or -1, and " silent" when there is no sound card.
const char* const rerunMark = "BOXHOST_SOUND_WRAPPED";
// The user's values of the variables changed for the re-run: "-" for unset,
// else "=" and the value.
const char* const savedPreload = "BOXHOST_SAVED_LD_PRELOAD";
const char* const savedAsan = "BOXHOST_SAVED_ASAN_OPTIONS";

void saveVariable(const char* name, const char* saveAs)
{
	const char* value = std::getenv(name);
	setenv(saveAs, value ? (std::string("=") + value).c_str() : "-", 1);
}

void restoreVariable(const char* name, const char* savedAs)
{
	const char* saved = std::getenv(savedAs);
	if (!saved)
		return;
	if (saved[0] == '=')
		setenv(name, saved + 1, 1);
	else
		unsetenv(name);
	unsetenv(savedAs);
}

void appendVariable(const char* name, const char* separator, const std::string& value)
{
	const char* old = std::getenv(name);
	setenv(name, old && *old ? (std::string(old) + separator + value).c_str() : value.c_str(), 1);
}

// A string of an ALSA configuration.
std::string alsaQuoted(const std::string& text)
{
	std::string quoted = "\"";
	for (char c : text)
	{
		if (c == '"' || c == '\\')
			quoted += '\\';
		quoted += c;
	}
	return quoted + "\"";
}

void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

// Whether ALSA's default device, as the user's configuration has it, opens.
bool soundCardOpens()
{
	snd_lib_error_set_handler(quietAlsa);
	snd_pcm_t* pcm = nullptr;
	const bool opens = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) == 0;
	if (opens)
		snd_pcm_close(pcm);
	snd_config_update_free_global();
	snd_lib_error_set_handler(nullptr);
	return opens;
}

// The host's sound device, beside the host itself: where it is installed, or
// in the build tree. Empty, with the places looked in, when it is in neither.
std::string findDeviceModule(std::string& lookedIn)
{
	char self[4096];
	const ssize_t size = readlink("/proc/self/exe", self, sizeof self - 1);
	if (size <= 0)
	{
		lookedIn = "/proc/self/exe";
		return "";
	}
	self[size] = 0;
	const std::string dir = std::string(self, std::string(self).rfind('/'));
	for (std::string relative : {BOXHOST_PCM_INSTALLED, BOXHOST_PCM_BUILT})
	{
		// bin/../lib/boxhost/... said as lib/boxhost/...
		std::string base = dir;
		while (relative.rfind("../", 0) == 0 && base.rfind('/') != std::string::npos)
		{
			base.erase(base.rfind('/'));
			relative.erase(0, 3);
		}
		const std::string path = base + "/" + relative;
		if (access(path.c_str(), R_OK) == 0)
			return path;
		lookedIn += (lookedIn.empty() ? "" : " and ") + path;
	}
	return "";
}

// Whether LD_PRELOAD already names the wrapper (by any of its names): the
// host then runs as it was started, as under valgrind, which cannot follow
// the re-run through /proc/self/exe.
bool preloaded(const std::string& wrapper)
{
	const char* preload = std::getenv("LD_PRELOAD");
	struct stat wanted{};
	if (!preload || stat(wrapper.c_str(), &wanted) != 0)
		return false;
	const std::string list = preload;
	size_t start = 0;
	while (start <= list.size())
	{
		const size_t end = std::min(list.find_first_of(": ", start), list.size());
		struct stat named{};
		if (end > start && stat(list.substr(start, end - start).c_str(), &named) == 0 && named.st_dev == wanted.st_dev &&
		    named.st_ino == wanted.st_ino)
			return true;
		start = end + 1;
	}
	return false;
}

// The whole ALSA configuration of the re-run host, in memory: the default
// device is the box host's own; the user's configuration is not read.
int makeDeviceConfig(const std::string& module, const std::string& file, bool realtime)
{
	const int fd = memfd_create("boxhost-asound.conf", 0);
	if (fd < 0)
		return -1;
	std::string config = "pcm_type.boxhost { lib " + alsaQuoted(module) + " }\n" +
	                     "pcm.!default {\n\ttype boxhost\n\trealtime " + (realtime ? "true" : "false") + "\n";
	if (!file.empty())
		config += "\tfile " + alsaQuoted(file) + "\n";
	config += "}\n";
	if (write(fd, config.data(), config.size()) != static_cast<ssize_t>(config.size()))
	{
		close(fd);
		return -1;
	}
	return fd;
}
} // namespace

bool boxhost::checkAudioOut(std::string& file, std::string& error)
{
	if (file.empty() || file.back() == '/' || file.find('\n') != std::string::npos)
	{
		error = "--audio-out needs a file name";
		return false;
	}
	if (file[0] != '/')
	{
		char* cwd = getcwd(nullptr, 0);
		if (!cwd)
		{
			error = std::string("--audio-out: ") + std::strerror(errno);
			return false;
		}
		file = std::string(cwd) + "/" + file;
		std::free(cwd);
	}
	// The first opening goes into FILE as it is: a regular file is
	// truncated, a character device written into; nothing is removed.
	struct stat st{};
	if (stat(file.c_str(), &st) == 0)
	{
		if (S_ISDIR(st.st_mode))
			error = "--audio-out: " + file + " is a folder";
		else if (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode))
			error = "--audio-out: " + file + " is neither a regular file nor a character device";
		else if (access(file.c_str(), W_OK) != 0)
			error = "--audio-out: cannot write " + file + ": " + std::strerror(errno);
		else
			return true;
		return false;
	}
	const std::string dir = file.substr(0, file.rfind('/') + 1);
	if (access(dir.c_str(), W_OK | X_OK) != 0)
	{
		error = "--audio-out: cannot write in " + dir + ": " + std::strerror(errno);
		return false;
	}
	return true;
}

bool boxhost::runWithSoundWrapper(char** argv, const std::string& audioOut, bool realtime)
{
	if (const char* mark = std::getenv(rerunMark))
	{
		// The re-run host: the wrapper is loaded; the plug-in's children get
		// the user's environment. ALSA reads its configuration path later.
		const int configFd = std::atoi(mark);
		const bool silent = std::strstr(mark, " silent") != nullptr;
		if (configFd >= 0)
			fcntl(configFd, F_SETFD, FD_CLOEXEC);
		restoreVariable("LD_PRELOAD", savedPreload);
		restoreVariable("ASAN_OPTIONS", savedAsan);
		unsetenv(rerunMark);
		return silent;
	}

	const std::string wrapper = BOXHOST_AOSS;
	if (wrapper.empty() || access(wrapper.c_str(), R_OK) != 0)
	{
		std::fprintf(stderr, "boxhost: alsa-oss's libaoss.so is not installed: the plug-in will find no "
		                     "sound device\n");
		return false;
	}
	// Without a card the sound goes to the host's own device, silent but at a card's pace.
	const bool silent = audioOut.empty() && !realtime && !soundCardOpens();
	int configFd = -1;
	if (!audioOut.empty() || realtime || silent)
	{
		std::string lookedIn;
		const std::string module = findDeviceModule(lookedIn);
		if (module.empty())
		{
			std::fprintf(stderr, "boxhost: its sound device is missing (looked for %s)\n", lookedIn.c_str());
			std::exit(2);
		}
		configFd = makeDeviceConfig(module, audioOut, realtime || silent);
		if (configFd < 0)
		{
			std::fprintf(stderr, "boxhost: cannot set up the sound device: %s\n", std::strerror(errno));
			std::exit(2);
		}
		setenv("ALSA_CONFIG_PATH", ("/proc/self/fd/" + std::to_string(configFd)).c_str(), 1);
	}
	if (preloaded(wrapper))
	{
		if (configFd >= 0)
			fcntl(configFd, F_SETFD, FD_CLOEXEC);
		return silent;
	}
	saveVariable("LD_PRELOAD", savedPreload);
	saveVariable("ASAN_OPTIONS", savedAsan);
	appendVariable("LD_PRELOAD", ":", wrapper);
#ifdef BOXHOST_ASAN
	// The sanitizer's runtime no longer comes first among the libraries.
	appendVariable("ASAN_OPTIONS", ":", "verify_asan_link_order=0");
#endif
	setenv(rerunMark, (std::to_string(configFd) + (silent ? " silent" : "")).c_str(), 1);
	execv("/proc/self/exe", argv);

	const int error = errno;
	std::fprintf(stderr, "boxhost: cannot run itself with libaoss.so (%s): the plug-in will find no sound device\n",
	             std::strerror(error));
	restoreVariable("LD_PRELOAD", savedPreload);
	restoreVariable("ASAN_OPTIONS", savedAsan);
	unsetenv(rerunMark);
	if (configFd >= 0)
	{
		unsetenv("ALSA_CONFIG_PATH");
		close(configFd);
	}
	return false;
}
