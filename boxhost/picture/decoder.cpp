#include "decoder.h"

#include <string>

#include "front/frontend.h"
#include "runner/hostlog.h"
#include "picture/stillpicture.h"

// The TV as the plug-in finds it: a live programme on video 0x100, audio 0x101.
decoderParameters Decoder::parms = {0x0100, 0x0101, 0x0100, 0x0102};

int Decoder::Set()
{
	boxhost::logEvent("decoder-set 0x%x 0x%x", parms.vpid, parms.apid);
	return 0;
}

int Decoder::displayIFrameFromFile(const char* filename)
{
	const std::string path = filename ? filename : "";
	boxhost::logEvent("still-picture %s", path.c_str());
	boxhost::RgbImage image;
	std::string error;
	if (!boxhost::loadStillPicture(path, image, error))
	{
		boxhost::logEvent("still-picture-failed %s %s", path.c_str(), error.c_str());
		return -1;
	}
	boxhost::setBackground(image);
	return 0;
}
