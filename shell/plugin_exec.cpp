// The plug-in's entry point: takes the TV decoder off the live programme, runs
// the main window modally and puts the decoder back as it found it.
#include "decoder.h"
#include "einfo.h"
#include "input/tracksource.h"
#include "settings/configfile.h"
#include "shell/vovedadav.h"

namespace
{
// Stream number that decodes nothing: frees the decoder for still pictures.
constexpr uint32_t noStream = 0x1FFE;
} // namespace

extern "C" __attribute__((visibility("default"))) int plugin_exec(void*)
{
	const eString background = getInfo(configFile(), "background");
	const bool pictureOff = background == "1";

	const uint32_t savedAudio = Decoder::parms.apid;
	Decoder::parms.apid = noStream;
	const uint32_t savedVideo = Decoder::parms.vpid;
	if (pictureOff)
		Decoder::parms.vpid = noStream;
	Decoder::Set();

	{
		Vovedadav window(background);
		window.show();
		window.exec();
		window.hide();

		Decoder::parms.apid = savedAudio;
		if (pictureOff)
			Decoder::parms.vpid = savedVideo;
		Decoder::Set();
	}
	// The stopped tracks' readers end at once unless a medium holds a read,
	// which is not waited for longer than a moment.
	TrackSource::joinReaders(std::chrono::milliseconds(500));
	return 0;
}
