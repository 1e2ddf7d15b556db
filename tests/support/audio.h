#pragma once
// Audio for end-to-end tests: tracks made by real encoders, reference decodes by
// independent decoders, and the comparison of what reached the sound device.
#include <cstdint>
#include <string>
#include <vector>

// A tone of `seconds` (sox synth arguments in `synth`), encoded by lame (".mp3")
// or oggenc (".ogg") into `path`, tagged with title and artist.
void makeTrack(const std::string& path, double seconds, const std::string& synth, const std::string& title,
               const std::string& artist, int channels = 2);

// A long track of `seconds` × `repeats`, tagged with title and artist; an MPEG
// one is made cheaply by repeating one encoded piece. Tests that must act while
// a track still plays use it, since the capture device takes sound faster than
// real time.
void makeLongTrack(const std::string& path, double seconds, int repeats, const std::string& synth,
                   const std::string& title, const std::string& artist);

// Interleaved 16-bit samples of `path` decoded by mpg123 (MPEG, all frames kept)
// or oggdec (Ogg Vorbis), always as two channels (a mono file's doubled).
std::vector<int16_t> referenceDecode(const std::string& path, int channels = 2);

// A Vorbis file of `seconds` at `rate` with a tone of its own in each of its
// `channels`, made by sox and oggenc. Links of one chain need serial numbers
// of their own: oggenc draws its own from the clock, so two encodings in the
// same second can share one, which makes the chain invalid.
void makeVorbis(const std::string& path, double seconds, int rate, int channels, int serial = 1);

// Interleaved 16-bit samples of every channel of an Ogg Vorbis file, as oggdec
// decodes it.
std::vector<int16_t> vorbisReference(const std::string& path);

// Signal-to-difference ratio of interleaved samples against a reference, over
// the shorter of the two, without shifting.
double snrDb(const std::vector<int16_t>& ours, const std::vector<int16_t>& ref);

// Whether this machine's own sample order (Tremor's output) is big-endian.
constexpr bool machineBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

// Interleaved stereo 16-bit samples of a captured device file.
std::vector<int16_t> loadCapture(const std::string& path, bool bigEndian);

struct Alignment
{
	long shift = 0;      // frames of `ours` before the reference's first frame
	double snrDb = 0;    // signal-to-difference ratio over the overlap
	long overlap = 0;    // frames compared
};

// Finds the shift (0 .. maxShift frames) at which `ours` best matches `ref` and
// measures the match over the overlap (at most `limitFrames` frames if given).
Alignment align(const std::vector<int16_t>& ours, const std::vector<int16_t>& ref, long maxShift,
                long limitFrames = -1);

// The captures of one --audio-out run: FILE, FILE.0001, FILE.0002, ...
std::vector<std::string> captureFiles(const std::string& file);
