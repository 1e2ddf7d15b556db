#include "support/audio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <tuple>

#include "support/tempdir.h"

namespace
{
void run(const std::vector<std::string>& argv)
{
	const pid_t pid = fork();
	if (pid == 0)
	{
		std::vector<char*> args;
		for (const std::string& a : argv)
			args.push_back(const_cast<char*>(a.c_str()));
		args.push_back(nullptr);
		dup2(open("/dev/null", O_WRONLY), 1);
		execvp(args[0], args.data());
		_exit(127);
	}
	int status = 0;
	waitpid(pid, &status, 0);
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
		throw std::runtime_error("command failed: " + argv[0]);
}

bool endsWith(const std::string& s, const std::string& end)
{
	return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

std::vector<int16_t> samplesOf(const std::string& bytes, bool bigEndian)
{
	std::vector<int16_t> out(bytes.size() / 2);
	for (size_t i = 0; i < out.size(); ++i)
	{
		const auto lo = static_cast<uint8_t>(bytes[2 * i + (bigEndian ? 1 : 0)]);
		const auto hi = static_cast<uint8_t>(bytes[2 * i + (bigEndian ? 0 : 1)]);
		out[i] = static_cast<int16_t>(static_cast<uint16_t>(lo | hi << 8));
	}
	return out;
}

bool copyFile(const std::string& from, const std::string& to)
{
	std::ifstream in(from, std::ios::binary);
	if (!in)
		return false;
	std::ofstream out(to, std::ios::binary | std::ios::trunc);
	out << in.rdbuf();
	return static_cast<bool>(out.flush());
}

// Tracks made by the encoders are kept in the build tree under a name drawn
// from everything that went into them, and copied from there the next time:
// a long track is encoded once, not by every test (each runs in a process of
// its own). The time this file was compiled is part of the name, so that a
// change here makes them afresh.
void madeOnce(const std::string& path, const std::string& recipe, const std::function<void()>& make)
{
	uint64_t hash = 1469598103934665603ull; // FNV-1a
	for (const char c : recipe + "|" __DATE__ " " __TIME__)
		hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
	const size_t dot = path.rfind('.');
	char name[32];
	std::snprintf(name, sizeof name, "/%016llx", static_cast<unsigned long long>(hash));
	const std::string kept = VOVE_TEST_CACHE + std::string(name) + (dot == std::string::npos ? "" : path.substr(dot));
	if (copyFile(kept, path))
		return;
	make();
	// Another test may make the same track meanwhile: each writes a name of
	// its own and renames it into place, which replaces a file whole.
	mkdir(VOVE_TEST_CACHE, 0755);
	const std::string part = kept + "." + std::to_string(getpid());
	if (copyFile(path, part))
		rename(part.c_str(), kept.c_str());
	unlink(part.c_str());
}

// Reference decodes are kept for the rest of the process, by the file's
// identity and time of change, so that a test comparing several captures
// with one file decodes it once.
std::vector<int16_t> decodedOnce(const std::string& path, const std::string& how,
                                 const std::function<std::vector<int16_t>()>& decode)
{
	struct stat st = {};
	if (stat(path.c_str(), &st) != 0)
		return decode(); // fails as it would have
	using Key = std::tuple<std::string, std::string, dev_t, ino_t, off_t, long, long>;
	static std::mutex lock;
	static std::map<Key, std::vector<int16_t>> decoded;
	const Key key{path, how, st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
	{
		std::lock_guard<std::mutex> hold(lock);
		const auto found = decoded.find(key);
		if (found != decoded.end())
			return found->second;
	}
	std::vector<int16_t> samples = decode();
	std::lock_guard<std::mutex> hold(lock);
	return decoded.emplace(key, std::move(samples)).first->second;
}

std::string number(double value)
{
	char text[32];
	std::snprintf(text, sizeof text, "%.17g", value);
	return text;
}

// `seconds` of the sox synth `synth` as a 44.1 kHz 16-bit WAV file.
void makeTone(const std::string& wav, double seconds, const std::string& synth, int channels)
{
	std::vector<std::string> sox = {"sox", "-q", "-n", "-r", "44100", "-c", std::to_string(channels), "-b",
	                                "16", wav, "synth", std::to_string(seconds)};
	size_t start = 0;
	while (start < synth.size())
	{
		size_t end = synth.find(' ', start);
		if (end == std::string::npos)
			end = synth.size();
		if (end > start)
			sox.push_back(synth.substr(start, end - start));
		start = end + 1;
	}
	sox.insert(sox.end(), {"gain", "-6"});
	run(sox);
}
} // namespace

void makeTrack(const std::string& path, double seconds, const std::string& synth, const std::string& title,
               const std::string& artist, int channels)
{
	const std::string recipe = "track|" + path.substr(path.rfind('.') + 1) + "|" + number(seconds) + "|" + synth + "|" +
	                           title + "|" + artist + "|" + std::to_string(channels);
	madeOnce(path, recipe, [&] {
		TempDir tmp;
		const std::string wav = tmp / "tone.wav";
		makeTone(wav, seconds, synth, channels);
		if (endsWith(path, ".ogg"))
			run({"oggenc", "-Q", "-q", "3", "-t", title, "-a", artist, "-o", path, wav});
		else
			run({"lame", "--quiet", "-b", "128", "--tt", title, "--ta", artist, "--add-id3v2", wav, path});
	});
}

void makeLongTrack(const std::string& path, double seconds, int repeats, const std::string& synth,
                   const std::string& title, const std::string& artist)
{
	const std::string recipe = "long|" + path.substr(path.rfind('.') + 1) + "|" + number(seconds) + "|" +
	                           std::to_string(repeats) + "|" + synth + "|" + title + "|" + artist;
	madeOnce(path, recipe, [&] {
		TempDir tmp;
		const std::string wav = tmp / "tone.wav";
		if (endsWith(path, ".ogg"))
		{
			// A chained stream would end the track at its first link (a gap in
			// the data), so the whole length is encoded, at the fastest setting.
			makeTone(wav, seconds * repeats, synth, 2);
			run({"oggenc", "-Q", "-q", "0", "-t", title, "-a", artist, "-o", path, wav});
			return;
		}
		// MPEG frames simply follow each other: one piece without lame's Info
		// frame, repeated, then the tag put in front once.
		makeTone(wav, seconds, synth, 2);
		const std::string frames = tmp / "frames.mp3";
		run({"lame", "--quiet", "-t", "-b", "128", wav, frames});
		const std::string once = readFile(frames);
		std::string bytes;
		for (int i = 0; i < repeats; ++i)
			bytes += once;
		std::ofstream(path, std::ios::binary) << bytes;
		run({"id3v2", "--id3v2-only", "-t", title, "-a", artist, path});
	});
}

std::vector<int16_t> referenceDecode(const std::string& path, int channels)
{
	return decodedOnce(path, "reference" + std::to_string(channels), [&] {
		TempDir tmp;
		const std::string raw = tmp / "ref.raw";
		if (!endsWith(path, ".ogg"))
		{
			run({"mpg123", "-q", "--no-gapless", "--stereo", "-e", "s16", "-O", raw, path});
			return samplesOf(readFile(raw), false);
		}
		run({"oggdec", "-Q", "-R", "-b", "16", "-e", "0", "-s", "1", "-o", raw, path});
		std::vector<int16_t> samples = samplesOf(readFile(raw), false);
		if (channels == 1)
		{
			std::vector<int16_t> stereo(samples.size() * 2);
			for (size_t i = 0; i < samples.size(); ++i)
				stereo[2 * i] = stereo[2 * i + 1] = samples[i];
			return stereo;
		}
		return samples;
	});
}

std::vector<int16_t> loadCapture(const std::string& path, bool bigEndian)
{
	return samplesOf(readFile(path), bigEndian);
}

Alignment align(const std::vector<int16_t>& ours, const std::vector<int16_t>& ref, long maxShift, long limitFrames)
{
	const long ourFrames = static_cast<long>(ours.size() / 2);
	const long refFrames = static_cast<long>(ref.size() / 2);
	// Choose the shift on a window of the reference, then measure the whole overlap.
	const long window = std::min(refFrames, 8192L);
	Alignment best;
	double bestError = -1;
	for (long shift = 0; shift <= maxShift; ++shift)
	{
		const long n = std::min(window, ourFrames - shift);
		if (n <= 0)
			break;
		double error = 0;
		for (long i = 0; i < 2 * n; ++i)
		{
			const double d = ours[2 * shift + i] - ref[i];
			error += d * d;
		}
		error /= static_cast<double>(n);
		if (bestError < 0 || error < bestError)
		{
			bestError = error;
			best.shift = shift;
		}
	}
	long n = std::min(ourFrames - best.shift, refFrames);
	if (limitFrames >= 0)
		n = std::min(n, limitFrames);
	double signal = 0, diff = 0;
	for (long i = 0; i < 2 * n; ++i)
	{
		const double r = ref[i];
		const double d = ours[2 * best.shift + i] - r;
		signal += r * r;
		diff += d * d;
	}
	best.overlap = std::max(0L, n);
	best.snrDb = diff == 0 ? 200.0 : 10.0 * std::log10(signal / diff);
	return best;
}

std::vector<std::string> captureFiles(const std::string& file)
{
	std::vector<std::string> files;
	if (!std::ifstream(file).good())
		return files;
	files.push_back(file);
	for (int i = 1;; ++i)
	{
		char name[32];
		std::snprintf(name, sizeof name, ".%04d", i);
		if (!std::ifstream(file + name).good())
			break;
		files.push_back(file + name);
	}
	return files;
}

void makeVorbis(const std::string& path, double seconds, int rate, int channels, int serial)
{
	const std::string recipe = "vorbis|" + number(seconds) + "|" + std::to_string(rate) + "|" +
	                           std::to_string(channels) + "|" + std::to_string(serial);
	madeOnce(path, recipe, [&] {
		TempDir tmp;
		// Raw samples between the two: oggenc warns about the chunks of a WAV file of many channels.
		const std::string raw = tmp / "tones.raw";
		std::vector<std::string> sox = {"sox", "-q", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels),
		                                "-b", "16", "-e", "signed", "-L", raw, "synth", std::to_string(seconds)};
		// A tone of its own in each channel, all below the lowest rate's limit.
		for (int c = 0; c < channels; ++c)
			sox.insert(sox.end(), {"sine", std::to_string(110 + 45 * c)});
		sox.insert(sox.end(), {"gain", "-6"});
		run(sox);
		run({"oggenc", "-Q", "-q", "3", "-r", "-B", "16", "-C", std::to_string(channels), "-R", std::to_string(rate),
		     "--raw-endianness", "0", "-s", std::to_string(serial), "-o", path, raw});
	});
}

std::vector<int16_t> vorbisReference(const std::string& path)
{
	return decodedOnce(path, "vorbis", [&] {
		TempDir tmp;
		const std::string raw = tmp / "ref.raw";
		run({"oggdec", "-Q", "-R", "-b", "16", "-e", "0", "-s", "1", "-o", raw, path});
		return samplesOf(readFile(raw), false);
	});
}

double snrDb(const std::vector<int16_t>& ours, const std::vector<int16_t>& ref)
{
	const size_t n = std::min(ours.size(), ref.size());
	double signal = 0, diff = 0;
	for (size_t i = 0; i < n; ++i)
	{
		const double d = ours[i] - ref[i];
		signal += double(ref[i]) * ref[i];
		diff += d * d;
	}
	return diff == 0 ? 200.0 : 10.0 * std::log10(signal / diff);
}
