#include "mp3play/mp3play.h"

#include "mp3play/framecount.h"
#include "mp3play/mpegframes.h"

#include <id3tag.h>
#include <sys/ioctl.h>
#include <sys/soundcard.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

CMP3Player* CMP3Player::instance = nullptr;

namespace
{
constexpr size_t inputSize = 16384;
// A tag is judged only once its longest header (ID3v1's 128 bytes) is in the buffer.
constexpr long tagHeaderSize = 128;
// Frame headers read per decoded frame until the count is complete: the
// length of a track of 10 minutes is known after its first 1.2 s, at a cost
// of one small read per frame.
constexpr int countBudget = 512;

const char* const modeNames[] = {"single channel", "dual channel", "joint stereo", "normal stereo"};

// The decoder's input: file bytes, followed at the end of the file by the zero
// guard that lets libmad decode the last frame.
class Input
{
public:
	Input(FILE* file, const char* source) : file(file), source(source) {}

	// Hands libmad what it has not consumed plus as many new bytes as fit.
	// False at the end of the input or on a read error (then `status` is 1).
	bool refill(mad_stream& stream, int& status)
	{
		size_t length = 0;
		if (stream.next_frame)
		{
			length = static_cast<size_t>(stream.bufend - stream.next_frame);
			std::memmove(bytes, stream.next_frame, length);
		}
		if (guarded)
		{
			std::fprintf(stderr, "%s: end of input stream\n", source);
			return false;
		}
		const size_t got = std::fread(bytes + length, 1, inputSize - length, file);
		if (got == 0 && std::ferror(file))
		{
			std::fprintf(stderr, "%s: read error on bitstream (%s)\n", source, std::strerror(errno));
			status = 1;
			if (std::feof(file))
				std::fprintf(stderr, "%s: end of input stream\n", source);
			return false;
		}
		length += got;
		read += static_cast<long>(got);
		start = read - static_cast<long>(length);
		filled = static_cast<long>(length);
		if (std::feof(file))
		{
			std::memset(bytes + length, 0, MAD_BUFFER_GUARD);
			length += MAD_BUFFER_GUARD;
			guarded = true;
		}
		mad_stream_buffer(&stream, bytes, length);
		stream.error = MAD_ERROR_NONE;
		return true;
	}

	bool atEnd() const { return guarded; }

	// Whether less than the frames of a confirmation, at their longest, are
	// left, so that they may not all be in the buffer.
	bool runsShort(const mad_stream& stream) const
	{
		return !guarded && stream.skiplen == 0 && stream.bufend - stream.next_frame < lookahead;
	}

	// Whether libmad waits for the rest of a frame that starts at the
	// buffer's start and does not fit in the full buffer: a refill can
	// neither keep less nor read more.
	bool stuck(const mad_stream& stream) const
	{
		return !guarded && stream.next_frame == bytes && filled == static_cast<long>(inputSize);
	}

	// Where the audio ends in the buffer: at `tagsAt`, the file offset of the
	// tags at the file's end, or at the end of the file; null when that is
	// not in the buffer.
	const unsigned char* audioEnd(long tagsAt) const
	{
		if (tagsAt >= start && tagsAt <= start + filled)
			return bytes + (tagsAt - start);
		return guarded ? bytes + filled : nullptr;
	}

	// The file offset of a byte in the buffer.
	long offsetOf(const unsigned char* p) const { return start + (p - bytes); }

private:
	// Free-format Layer III frames at 640 kbit/s and 32 kHz.
	static constexpr long lookahead = StreamCheck::frames * 2881 + MAD_BUFFER_GUARD;

	FILE* file;
	const char* source;
	bool guarded = false;
	long read = 0;  // bytes read from the file
	long start = 0; // file offset of bytes[0]
	long filled = 0; // file bytes in the buffer
	unsigned char bytes[inputSize + MAD_BUFFER_GUARD];
};

// Looks for a frame from the byte after the start of the last one on. What
// that frame left is forgotten: its free-format rate, its bit reservoir and
// its overlap, so that the next frame decodes as the first of a stream.
void skipFrame(mad_stream& stream, mad_frame& frame)
{
	stream.next_frame = stream.this_frame + 1;
	stream.sync = 0;
	stream.freerate = 0;
	stream.md_len = 0;
	stream.error = MAD_ERROR_NONE;
	mad_frame_mute(&frame);
}

// Errors in a frame header: libmad goes on looking for a frame from the next
// byte, so the stream's sync is lost.
bool lostSync(mad_error error)
{
	return (error & 0xFF00) == 0x0100 || error == MAD_ERROR_BADFRAMELEN;
}

// After lost sync: an ID3 tag where the frame should be is skipped whole
// (libmad carries a skip longer than the buffer into the next refills). A
// possible tag cut by the buffer's end is looked at again after a refill.
void skipTag(mad_stream& stream, const Input& input)
{
	const long available = stream.bufend - stream.this_frame;
	if (available < tagHeaderSize && !input.atEnd())
	{
		stream.next_frame = stream.this_frame;
		stream.error = MAD_ERROR_BUFLEN;
		return;
	}
	const long size = id3_tag_query(stream.this_frame, available);
	if (size > 0)
		mad_stream_skip(&stream, static_cast<unsigned long>(size));
}

} // namespace

bool CMP3Player::writeBlock(int dsp, const unsigned char* data, size_t length)
{
	if (deliver(dsp, data, length) == static_cast<ssize_t>(length))
		return true;
	std::fprintf(stderr, "%s: PCM write error (%s).\n", sourceName, std::strerror(errno));
	return false;
}

CMP3Player::CMP3Player() : TrackRunner(static_cast<StatusBlock&>(*this), ContentKind::mpeg, false)
{
	init();
}

CMP3Player* CMP3Player::getInstance()
{
	if (!instance)
		instance = new CMP3Player;
	return instance;
}

void CMP3Player::init()
{
	playing = 0;
}

int CMP3Player::play(const char* fullPath)
{
	stop();
	// Only now: the thread just joined may still have printed under the name.
	sourceName = "mp3play";
	// The texts are about to be emptied.
	shownValid = false;
	return startThread(fullPath, playing, PlayThread);
}

void CMP3Player::stop()
{
	stopAsked = true;
	running = false;
	letGo();
	joinThread();
}

void* CMP3Player::PlayThread(void* arg)
{
	CMP3Player* player = getInstance();
	player->runTrack(
	    static_cast<char*>(arg), [player](TrackSource& input) { player->get_id3(input); },
	    [player](FILE* file, int dsp) { return player->MpegAudioDecoder(file, dsp); }, false);
	player->playing = 0;
	pthread_exit(nullptr);
}

int CMP3Player::SetDSP(int dsp, mad_header* header)
{
	dspRequest(dsp, SNDCTL_DSP_RESET, nullptr, "reset failed");
	int format = AFMT_S16_BE;
	dspRequest(dsp, SNDCTL_DSP_SETFMT, &format, "setfmt failed");
	int channels = 2;
	dspRequest(dsp, SNDCTL_DSP_CHANNELS, &channels, "channel set failed");
	int speed = static_cast<int>(header->samplerate);
	soundFormat(header->samplerate, 2);
	return dspRequest(dsp, SNDCTL_DSP_SPEED, &speed, "speed set failed") ? 0 : 1;
}

void CMP3Player::CreateInfo()
{
	const Shown now{mode, bitrate / 1000, samplerate, lengthSeconds(), countedSeconds >= 0};
	// A varying bit rate comes here at nearly every frame, but what the texts
	// show changes far less often.
	if (shownValid && now.mode == shown.mode && now.kbs == shown.kbs && now.samplerate == shown.samplerate &&
	    now.seconds == shown.seconds && now.counted == shown.counted)
		return;
	shown = now;
	shownValid = true;
	const char* name = mode >= 0 && mode < 4 ? modeNames[mode] : "unkn. mode";
	char text[sizeof infoText];
	const unsigned long tenths = kiloHertzTenths(samplerate);
	std::snprintf(text, sizeof text, "%lukbs / %lu.%luKHz / %s", now.kbs, tenths / 10, tenths % 10, name);
	setText(infoText, text);
	setLength(now.seconds, now.counted);
}

unsigned long long CMP3Player::lengthSeconds() const
{
	if (countedSeconds >= 0)
		return static_cast<unsigned long long>(countedSeconds);
	if (headerSeconds >= 0)
		return static_cast<unsigned long long>(headerSeconds);
	return estimateSeconds(audioBytes, static_cast<long long>(bitrate));
}

bool CMP3Player::measureTrack(const mad_stream& stream, const mad_header& header, long offset, long tagsAt, FILE* file)
{
	// Where no tag at the end gives the end of the audio, junk may follow the
	// last frame.
	const unsigned long freerate = (header.flags & MAD_FLAG_FREEFORMAT) ? header.bitrate : 0;
	const long audioEnd = tagsAt < fileSize ? tagsAt : lastFrameEnd(file, offset, tagsAt, header, freerate);
	audioBytes = std::max(0L, audioEnd - offset);
	const InfoFrame info = readInfoFrame(stream, header);
	// A header frame copied in front of other audio (files joined) counts
	// too few frames, one written wrong too many or too few: it is believed
	// when its bytes are the file's and its frames hold them at bit rates the
	// stream can have.
	const bool whole = info.bytes == 0 || std::labs(static_cast<long>(info.bytes) - audioBytes) <= audioBytes / 16;
	const auto audio = static_cast<unsigned long long>(info.bytes > 0 ? static_cast<long>(info.bytes) : audioBytes) -
	                   static_cast<unsigned long long>(stream.next_frame - stream.this_frame);
	long shortest = 0, longest = 0;
	const bool framesFit = frameLengthRange(stream.this_frame, shortest, longest) &&
	                       audio >= static_cast<unsigned long long>(shortest) * info.frames &&
	                       audio <= static_cast<unsigned long long>(longest) * info.frames;
	if (info.frames > 0 && whole && framesFit)
	{
		// To the nearest second: encoders that drop a last partial frame
		// make a track of 2 s last 1.98 s.
		const unsigned long long samples = static_cast<unsigned long long>(info.frames) * 32 * MAD_NSBSAMPLES(&header);
		headerSeconds = static_cast<long>((samples + header.samplerate / 2) / header.samplerate);
	}
	return info.found;
}

void CMP3Player::countFrames(FrameCount& count)
{
	if (count.done() || !count.step(countBudget))
		return;
	countedSeconds = static_cast<long>((count.milliseconds() + 500) / 1000);
	// Before the first frame's values there is nothing to show yet.
	if (shownValid)
		CreateInfo();
}

bool CMP3Player::followChange(int dsp, mad_header* header, unsigned char* output, size_t& filled, int& status)
{
	const bool rateChanged = header->samplerate != samplerate;
	const bool channelsChanged = (header->mode == MAD_MODE_SINGLE_CHANNEL) != (mode == MAD_MODE_SINGLE_CHANNEL);
	if (!rateChanged && !channelsChanged)
		return true;
	if (rateChanged)
	{
		if (filled > 0 && status != 2 && !writeBlock(dsp, output, filled))
			status = 2;
		filled = 0;
		// Played out before the device is set up anew, so none of it is lost.
		ioctl(dsp, SNDCTL_DSP_SYNC, 0);
		if (SetDSP(dsp, header) != 0)
		{
			status = 1;
			return false;
		}
	}
	samplerate = header->samplerate;
	mode = header->mode;
	CreateInfo();
	return true;
}

int CMP3Player::MpegAudioDecoder(FILE* file, int dsp)
{
	mad_stream stream;
	mad_frame frame;
	mad_synth synth;
	mad_stream_init(&stream);
	mad_frame_init(&frame);
	mad_synth_init(&synth);

	headerSeconds = -1;
	countedSeconds = -1;
	const long tagsAt = fileSize - trailingTagBytes(file, fileSize);
	audioBytes = tagsAt;
	Input input(file, sourceName);
	StreamCheck check;
	alignas(4) unsigned char output[outputSize];
	size_t filled = 0;
	uint32_t frames = 0;
	int status = 0;
	// A frame is played once the stream is confirmed: at the start and after
	// each loss of sync, a frame counts only when the next frames follow
	// where it ends, agree with it and decode (StreamCheck). So bytes that
	// merely look like frame headers, in a file that is no MPEG audio, are
	// never played.
	bool confirmed = false;
	bool measured = false;
	std::optional<FrameCount> count;
	std::shared_ptr<TrackSource> countSource;

	do
	{
		if ((!stream.buffer || stream.error == MAD_ERROR_BUFLEN || (!confirmed && input.runsShort(stream))) &&
		    !input.refill(stream, status))
			break;
		// Until the stream is confirmed, no free-format rate is kept: one
		// learned from bytes that only looked like a header would give the
		// next free-format header its frame length.
		if (!confirmed)
			stream.freerate = 0;
		if (mad_frame_decode(&frame, &stream) != 0)
		{
			if (MAD_RECOVERABLE(stream.error))
			{
				if (lostSync(stream.error))
					confirmed = false;
				if (stream.error == MAD_ERROR_LOSTSYNC)
					skipTag(stream, input);
				continue;
			}
			if (stream.error == MAD_ERROR_BUFLEN)
			{
				// No frame is longer than the buffer: that one is skipped.
				if (input.stuck(stream))
				{
					skipFrame(stream, frame);
					confirmed = false;
				}
				continue;
			}
			std::fprintf(stderr, "%s: unrecoverable frame level .\n", sourceName);
			status = 1;
			break;
		}
		if (!confirmed)
		{
			if (!check.confirms(stream, frame.header, input.audioEnd(tagsAt)))
			{
				skipFrame(stream, frame);
				continue;
			}
			confirmed = true;
		}
		if (!measured)
		{
			measured = true;
			const long offset = input.offsetOf(stream.this_frame);
			const bool infoFrame = measureTrack(stream, frame.header, offset, tagsAt, file);
			// The header frame is not played, so not counted either. The
			// count reads the headers from a source of its own, ahead of the
			// decoder's, and never waits for the medium.
			if (const std::shared_ptr<TrackSource> ahead = countSource = sourceAgain())
			{
				const unsigned long freerate = (frame.header.flags & MAD_FLAG_FREEFORMAT) ? frame.header.bitrate : 0;
				count.emplace([ahead](void* out, size_t n, long long at) { return ahead->peek(out, n, at); },
				              infoFrame ? offset + (stream.next_frame - stream.this_frame) : offset, tagsAt, freerate);
				countFrames(*count);
			}
			if (infoFrame)
				continue;
		}
		else if (count)
			countFrames(*count);

		if (frames == 0)
		{
			if (SetDSP(dsp, &frame.header) != 0)
			{
				status = 1;
				break;
			}
			mode = frame.header.mode;
			bitrate = frame.header.bitrate;
			samplerate = frame.header.samplerate;
			CreateInfo();
		}
		else
		{
			if (!followChange(dsp, &frame.header, output, filled, status))
				break;
			if (frame.header.bitrate != bitrate)
			{
				bitrate = averageBitrate(frames, bitrate, frame.header.bitrate);
				CreateInfo();
			}
		}
		++frames;

		mad_synth_frame(&synth, &frame);
		const mad_pcm& pcm = synth.pcm;
		const mad_fixed_t* left = pcm.samples[0];
		const mad_fixed_t* right = frame.header.mode == MAD_MODE_SINGLE_CHANNEL ? left : pcm.samples[1];
		// In runs that end where the buffer is full, so that the loop over the
		// samples tests nothing else.
		for (size_t done = 0; done < pcm.length;)
		{
			const size_t run = std::min<size_t>(pcm.length - done, (outputSize - filled) / 4);
			filled += convertPairs(output + filled, left + done, right + done, run);
			done += run;
			if (filled == outputSize)
			{
				filled = 0;
				if (!writeBlock(dsp, output, outputSize))
				{
					// The block is lost; the rest of the frame goes with it.
					status = 2;
					break;
				}
			}
		}
	} while (running);

	// A track that ends before its count could read ahead (a short one, or
	// its second source held up by the medium) waits for the rest of the
	// count's bytes here, so that its length is final before its end; a stop
	// ends the wait.
	while (count && !count->done() && running)
	{
		countFrames(*count);
		if (count->starved())
			countSource->waitUntil(count->starvedUntil());
	}

	mad_synth_finish(&synth);
	mad_frame_finish(&frame);
	mad_stream_finish(&stream);
	if (status != 2 && filled > 0 && !writeBlock(dsp, output, filled))
		status = 2;
	return status;
}
