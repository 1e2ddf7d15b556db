#pragma once
// ID3v2 tags written byte by byte, for the fixtures no tagger makes: ID3v2.2,
// compressed, unsynchronised, nested or oversized frames.
#include <string>

// A text frame's data: ISO-8859-1 encoding byte, then the text.
std::string latin1Text(const std::string& text);

// One frame of an ID3v2.`major` tag (2: three-letter id, no flags); `flags`
// are the two flag bytes.
std::string id3Frame(int major, const std::string& id, const std::string& data, unsigned flags = 0);

// A tag of `frames`; `flags` is the header's flag byte (0x10 in ID3v2.4 adds
// the footer).
std::string id3Tag(int major, const std::string& frames, unsigned flags = 0);

// `data` unsynchronised: a 0x00 after every 0xFF that is followed by 0x00 or
// by a byte of the form 111xxxxx, and after a 0xFF at the end.
std::string unsynchronise(const std::string& data);

// zlib's stream of `data`, and of `zeros` zero bytes made a piece at a time.
std::string zlibOf(const std::string& data);
std::string zlibOfZeros(unsigned long long zeros);

// An ID3v2.3 frame compressed with zlib: `inflated` is the size its data
// claims, `deflated` the zlib stream.
std::string compressedFrame23(const std::string& id, unsigned long inflated, const std::string& deflated);
// The same in ID3v2.4 (with the data length indicator).
std::string compressedFrame24(const std::string& id, unsigned long inflated, const std::string& deflated);
