/*
 * Builds tags and frames as plain byte strings, from the inside out: a caller makes frame data,
 * wraps it with a frame builder, joins the frames and passes them to id3Tag(). The frame and tag
 * sizes are measured from the strings given, while the inflated size of a compressed frame is
 * taken from the caller, so a fixture can claim a size its data does not have. Nothing is checked
 * on the way.
 */
#include "support/id3tags.h"

#include <zlib.h>

#include <vector>

namespace
{
std::string bigEndian(unsigned long value, int bytes)
{
	std::string out;
	for (int i = bytes - 1; i >= 0; --i)
		out += static_cast<char>(value >> (8 * i) & 0xff);
	return out;
}

// Seven bits a byte with the top bit clear: 300 becomes 00 00 02 2C. Bits above the 28th are
// dropped.
std::string syncsafe(unsigned long value)
{
	std::string out;
	for (int shift = 21; shift >= 0; shift -= 7)
		out += static_cast<char>(value >> shift & 0x7f);
	return out;
}
} // namespace

std::string latin1Text(const std::string& text)
{
	return std::string(1, '\0') + text;
}

std::string id3Frame(int major, const std::string& id, const std::string& data, unsigned flags)
{
	// The ID3v2.2 form has a three-byte size and drops `flags`. A size of 200 is written 00 00 00
	// C8 for major 3 but 00 00 01 48 for major 4.
	if (major == 2)
		return id + bigEndian(data.size(), 3) + data;
	return id + (major == 3 ? bigEndian(data.size(), 4) : syncsafe(data.size())) + bigEndian(flags, 2) + data;
}

std::string id3Tag(int major, const std::string& frames, unsigned flags)
{
	const std::string size = syncsafe(frames.size());
	std::string tag = "ID3" + std::string(1, static_cast<char>(major)) + std::string(1, '\0') +
	                  std::string(1, static_cast<char>(flags)) + size + frames;
	// The footer repeats the header's fields under the reversed identifier; the size counts
	// neither of the two.
	if (flags & 0x10)
		tag += "3DI" + std::string(1, static_cast<char>(major)) + std::string(1, '\0') +
		       std::string(1, static_cast<char>(flags)) + size;
	return tag;
}

std::string unsynchronise(const std::string& data)
{
	std::string out;
	for (size_t i = 0; i < data.size(); ++i)
	{
		out += data[i];
		// The end of the data counts as 0x00, so a final FF gets its zero too. FF E0 becomes FF 00
		// E0, while FF 41 stays as it is.
		const auto next = i + 1 < data.size() ? static_cast<unsigned char>(data[i + 1]) : 0x00;
		if (static_cast<unsigned char>(data[i]) == 0xff && (next == 0x00 || (next & 0xe0) == 0xe0))
			out += '\0';
	}
	return out;
}

std::string zlibOf(const std::string& data)
{
	uLongf size = compressBound(data.size());
	std::vector<Bytef> out(size);
	// `size` goes in as the room available and comes back as the length written.
	compress(out.data(), &size, reinterpret_cast<const Bytef*>(data.data()), data.size());
	return std::string(reinterpret_cast<const char*>(out.data()), size);
}

std::string zlibOfZeros(unsigned long long zeros)
{
	z_stream z{};
	deflateInit(&z, Z_BEST_COMPRESSION);
	std::vector<Bytef> in(1 << 20), out(1 << 16);
	std::string stream;
	int result = Z_OK;
	while (result != Z_STREAM_END)
	{
		// The same zeroed buffer serves as input every time, so memory use does not grow with
		// `zeros`. With zeros == 0 the first piece is empty and finishes the stream at once.
		const unsigned long long piece = zeros < in.size() ? zeros : in.size();
		z.next_in = in.data();
		z.avail_in = static_cast<uInt>(piece);
		zeros -= piece;
		const int flush = zeros == 0 ? Z_FINISH : Z_NO_FLUSH;
		do
		{
			z.next_out = out.data();
			z.avail_out = static_cast<uInt>(out.size());
			result = deflate(&z, flush);
			// A full output buffer may mean that more is waiting, so deflate runs again before the
			// next input is set.
			stream.append(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
		} while (z.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
	}
	deflateEnd(&z);
	return stream;
}

std::string compressedFrame23(const std::string& id, unsigned long inflated, const std::string& deflated)
{
	// The four size bytes precede the zlib stream and count in the frame's size.
	return id3Frame(3, id, bigEndian(inflated, 4) + deflated, 0x0080);
}

std::string compressedFrame24(const std::string& id, unsigned long inflated, const std::string& deflated)
{
	return id3Frame(4, id, syncsafe(inflated) + deflated, 0x0009);
}
