#include "oggplay/oggplay.h"

#include "oggplay/headerbudget.h"
#include "oggplay/streambudget.h"

#include <sys/ioctl.h>
#include <sys/soundcard.h>
#include <tremor/ivorbisfile.h>
#include <unistd.h>

Vorbisplay* Vorbisplay::instance = nullptr;

namespace
{
constexpr int pcmSize = 4096;

// The comments fill the texts by position; a text without its comment keeps
// the name shown in front of it.
struct CommentSlot
{
	char (StatusBlock::*text)[100];
	const char* empty;
};

const CommentSlot commentSlots[] = {
    {&StatusBlock::title, "TITLE="}, {&StatusBlock::artist, "ARTIST="}, {&StatusBlock::album, "ALBUM="},
    {&StatusBlock::date, "DATE="},   {&StatusBlock::genre, "COMMENT="},
};
} // namespace

Vorbisplay::Vorbisplay() : TrackRunner(static_cast<StatusBlock&>(*this), ContentKind::ogg, true)
{
	init();
}

Vorbisplay* Vorbisplay::getInstance()
{
	if (!instance)
		instance = new Vorbisplay;
	return instance;
}

void Vorbisplay::init()
{
	playing = 0;
}

int Vorbisplay::play(const char* fullPath)
{
	stop();
	// Only now: the thread just joined may still have printed under the name.
	sourceName = "oggplay";
	stopped = 0;
	return startThread(fullPath, playing, PlayThread);
}

void Vorbisplay::stop()
{
	stopAsked = true;
	running = false;
	stopped = 1;
	letGo();
	joinThread();
}

void* Vorbisplay::PlayThread(void* arg)
{
	Vorbisplay* player = getInstance();
	player->runTrack(
	    static_cast<char*>(arg), [](TrackSource&) {}, [player](FILE* file, int dsp) { return player->OggAudioDecoder(file, dsp); },
	    true);
	player->playing = 0;
	pthread_exit(nullptr);
}

void Vorbisplay::setUpStream(int dsp, long bitrate, int channels, long rate)
{
	char values[sizeof infoText];
	std::snprintf(values, sizeof values, "%ldkbs / %lukHz / Channels %d", bitrate > 0 ? bitrate / 1000 : 0,
	              static_cast<unsigned long>(rate) / 1000, channels);
	setText(infoText, values);

	dspRequest(dsp, SNDCTL_DSP_RESET, nullptr, "reset failed");
	// Tremor writes the machine's byte order.
	int format = AFMT_S16_NE;
	dspRequest(dsp, SNDCTL_DSP_SETFMT, &format, "setfmt failed");
	dspRequest(dsp, SNDCTL_DSP_CHANNELS, &channels, "SNDCTL_DSP_CHANNELS not set");
	int speed = static_cast<int>(rate);
	dspRequest(dsp, SNDCTL_DSP_SPEED, &speed, "SNDCTL_DSP_SPEED not set");
	soundFormat(static_cast<unsigned long>(rate), static_cast<unsigned>(channels));
}

int Vorbisplay::OggAudioDecoder(FILE* file, int dsp)
{
	OggVorbis_File vf;
	// The file's budget looks ahead in it; a live stream, which cannot be read
	// twice, has its headers kept within the budget as they come.
	OggHeaderBudget budget(file);
	OggStreamBudget stream(file);
	const bool seekable = ftello(file) >= 0;
	const int opened = seekable ? ov_open_callbacks(&budget, &vf, nullptr, 0, OggHeaderBudget::callbacks)
	                            : ov_open_callbacks(&stream, &vf, nullptr, 0, OggStreamBudget::callbacks);
	const auto refusal = [&] { return seekable ? budget.refusal() : stream.refusal(); };
	if (opened < 0)
	{
		if (!refusal().empty())
			std::printf("<< %s >>\n", refusal().c_str());
		// A stop while the headers were read cut them short.
		if (stopped == 0)
			std::puts("<< not Ogg bitstream >>");
		running = false;
		std::fclose(file);
		ov_clear(&vf);
		return 0;
	}
	const vorbis_info* info = ov_info(&vf, -1);
	int channels = info->channels;
	long rate = info->rate;

	const auto showComments = [&] {
		const vorbis_comment* comments = ov_comment(&vf, -1);
		int shown = 0;
		for (const CommentSlot& slot : commentSlots)
		{
			const char* comment = shown < comments->comments ? comments->user_comments[shown] : nullptr;
			if (comment)
				++shown;
			setText(this->*slot.text, comment ? comment : slot.empty);
		}
	};
	showComments();

	// Tremor gives the length in milliseconds, negative for a stream it
	// cannot measure. Its average bit rate divides by that length, so a
	// stream of no length (headers without audio) takes the nominal rate.
	const ogg_int64_t milliseconds = ov_time_total(&vf, -1);
	const long bitrate = milliseconds != 0 ? ov_bitrate(&vf, -1) : info->bitrate_nominal;
	setLength(milliseconds >= 0 ? static_cast<unsigned long long>(milliseconds / 1000)
	                            : estimateSeconds(fileSize, bitrate));
	setUpStream(dsp, bitrate, channels, rate);

	char pcm[pcmSize];
	int section = 0;
	int current = 0;
	while (stopped == 0)
	{
		const long got = ov_read(&vf, pcm, pcmSize, &section);
		// A hole (pages lost or damaged) is passed over.
		if (got == OV_HOLE)
			continue;
		if (got <= 0)
		{
			if (!refusal().empty())
				std::printf("<< %s >>\n", refusal().c_str());
			stopped = 1;
			running = false;
			continue;
		}
		if (section != current)
		{
			// A chained file's next link may have other values; its samples
			// are not written before the device is set up for them.
			current = section;
			// A station starts a link for each song, whose comments name it;
			// a file's texts stay its first link's.
			if (!seekable)
				showComments();
			info = ov_info(&vf, -1);
			if (info->channels != channels || info->rate != rate)
			{
				channels = info->channels;
				rate = info->rate;
				ioctl(dsp, SNDCTL_DSP_SYNC, 0);
				setUpStream(dsp, bitrate, channels, rate);
			}
		}
		// A block the device does not take is lost; playback goes on.
		[[maybe_unused]] const ssize_t written = deliver(dsp, pcm, static_cast<size_t>(got));
	}
	ov_clear(&vf);
	return 0;
}
