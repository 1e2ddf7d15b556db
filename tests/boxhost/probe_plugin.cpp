// A plug-in for testing the box host itself. BOXHOST_PROBE says what it does:
//   "return N"  returns N at once
//   "window"    shows a window and runs it modally; returns 0 when it was
//               closed with -1 (cancel), else 4
//   "cat"       as "window", with a "/bin/cat /dev/zero" child running meanwhile
//   "report"    writes the skin's fontsize and a decoder change to the debug output
//   "print"     as "window", after a line on standard output and one on standard error
//   "sound N"   opens the sound device N times; opening i takes 4096 bytes of
//               16-bit stereo at 44.1 kHz, each byte i + 1
//   "play"      as "window", while a thread plays 2.5 s of 16-bit stereo at
//               44.1 kHz to its end, prints "probe: end of input stream" on
//               standard error and "probe played" on standard output, and
//               keeps the device open until the window is closed
//   "blocked F" starts a "/bin/cat /dev/zero" child, then waits in pthread_join
//               for a thread that opens the FIFO F and reads from it: the GUI
//               thread and a second thread blocked outside the loop
#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/soundcard.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "decoder.h"
#include "econsole.h"
#include "edebug.h"
#include "eskin.h"
#include "ewindow.h"

extern "C" __attribute__((visibility("default"))) int plugin_exec(void*)
{
	const char* probe = std::getenv("BOXHOST_PROBE");
	const std::string what = probe ? probe : "";
	if (what.rfind("return ", 0) == 0)
		return std::atoi(what.c_str() + 7);
	if (what == "report")
	{
		eDebug("fontsize %d", eSkin::getActive()->queryValue("fontsize", -1));
		Decoder::parms.apid = 0x1FFE;
		Decoder::Set();
		return 0;
	}
	if (what == "print")
	{
		std::printf("probe says hello\n");
		std::fflush(stdout);
		std::fprintf(stderr, "probe failed: on purpose\n");
	}
	if (what.rfind("sound ", 0) == 0)
	{
		for (int i = 0; i < std::atoi(what.c_str() + 6); ++i)
		{
			const int dsp = open("/dev/sound/dsp", O_WRONLY);
			if (dsp < 0)
				return 1;
			int format = AFMT_S16_LE, channels = 2, rate = 44100;
			ioctl(dsp, SNDCTL_DSP_SETFMT, &format);
			ioctl(dsp, SNDCTL_DSP_CHANNELS, &channels);
			ioctl(dsp, SNDCTL_DSP_SPEED, &rate);
			const std::string bytes(4096, static_cast<char>(i + 1));
			const bool written = write(dsp, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
			close(dsp);
			if (!written)
				return 1;
		}
		return 0;
	}
	if (what.rfind("blocked ", 0) == 0)
	{
		static std::string fifo;
		fifo = what.substr(8);
		eConsoleAppContainer child("/bin/cat /dev/zero");
		pthread_t thread;
		pthread_create(
		    &thread, nullptr,
		    [](void*) -> void* {
			    const int fd = open(fifo.c_str(), O_RDONLY);
			    char byte;
			    while (fd >= 0 && read(fd, &byte, 1) > 0)
			    {
			    }
			    return nullptr;
		    },
		    nullptr);
		pthread_join(thread, nullptr);
		return 0;
	}
	pthread_t player{};
	static int playing[2] = {-1, -1};
	if (what == "play")
	{
		if (pipe(playing) != 0)
			return 1;
		pthread_create(
		    &player, nullptr,
		    [](void*) -> void* {
			    const int dsp = open("/dev/sound/dsp", O_WRONLY);
			    int format = AFMT_S16_LE, channels = 2, rate = 44100;
			    ioctl(dsp, SNDCTL_DSP_SETFMT, &format);
			    ioctl(dsp, SNDCTL_DSP_CHANNELS, &channels);
			    ioctl(dsp, SNDCTL_DSP_SPEED, &rate);
			    const std::string silence(441000, '\0');
			    (void)!write(dsp, silence.data(), silence.size());
			    ioctl(dsp, SNDCTL_DSP_SYNC, 0);
			    std::fprintf(stderr, "probe: end of input stream\n");
			    std::printf("probe played\n");
			    std::fflush(nullptr);
			    char byte;
			    (void)!read(playing[0], &byte, 1); // until the window is closed
			    close(dsp);
			    return nullptr;
		    },
		    nullptr);
	}
	eConsoleAppContainer* child = what == "cat" ? new eConsoleAppContainer("/bin/cat /dev/zero") : nullptr;
	eWindow window;
	window.setText("Probe");
	window.cmove(ePoint(90, 96));
	window.cresize(eSize(360, 96));
	window.show();
	const int result = window.exec();
	window.hide();
	delete child;
	if (what == "play")
	{
		close(playing[1]);
		pthread_join(player, nullptr);
	}
	return result == -1 ? 0 : 4;
}
