// decode_dump mp3|ogg TRACK: runs one decoding loop over TRACK into the sound
// device, as the player thread does. Linked with the stand-in device, which
// writes the bytes to the file $HOME/.asoundrc names, so that the output of
// this machine and of another can be compared byte for byte.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "mp3play/mp3play.h"
#include "oggplay/oggplay.h"

int main(int argc, char** argv)
{
	if (argc != 3 || (std::strcmp(argv[1], "mp3") != 0 && std::strcmp(argv[1], "ogg") != 0))
	{
		std::fprintf(stderr, "usage: decode_dump mp3|ogg TRACK\n");
		return 2;
	}
	FILE* file = std::fopen(argv[2], "r");
	if (!file)
	{
		std::perror(argv[2]);
		return 1;
	}
	const int dsp = open("/dev/sound/dsp", O_WRONLY);
	if (dsp < 0)
	{
		std::perror("/dev/sound/dsp");
		return 1;
	}
	int status;
	if (argv[1][0] == 'm')
	{
		CMP3Player& player = *CMP3Player::getInstance();
		player.sourceName = "mp3play";
		player.running = true;
		status = player.MpegAudioDecoder(file, dsp);
		std::fclose(file);
	}
	else
	{
		Vorbisplay& player = *Vorbisplay::getInstance();
		player.sourceName = "oggplay";
		player.running = true;
		player.stopped = 0;
		// The loop closes the track.
		status = player.OggAudioDecoder(file, dsp);
	}
	close(dsp);
	return status;
}
