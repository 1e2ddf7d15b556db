#pragma once
// How much of each kind of input is read at the most. Every file a user's
// folder holds may be of any size; these keep a hostile or broken one within
// the box's memory and the remote's patience.
#include <cstddef>

// What a playlist may hold. 100,000 entries of the longest line the reader
// takes (255 bytes and CR LF) fill 25.7 MB; the byte limit leaves room for
// "#EXTINF" lines beside them. The entry limit keeps the list within the box's
// memory (about 110 bytes an entry at the most, records and rows).
constexpr size_t m3uByteLimit = 32u << 20;
constexpr size_t m3uEntryLimit = 100000;

// An ID3v2 tag larger than this (a few cover pictures' worth) is passed over.
constexpr unsigned long id3TagLimit = 16ul << 20;
// A tag frame asked for, as stored and as inflated, is at most this; a larger
// one is left out, and so is a compressed frame that claims to inflate past it.
constexpr unsigned long id3FrameLimit = 16ul << 10;

// What a server may send around its sound. The headers of one answer; an ICY
// metadata block, whose length byte counts blocks of 16 bytes; the redirects
// followed; how long an address may take to send its first audio, and the
// rate below which, for as long, a stream counts as dropped (below the
// slowest audio's 1,000 bytes a second).
constexpr size_t httpHeaderLimit = 16u << 10;
constexpr size_t icyMetaLimit = 255 * 16;
constexpr long httpRedirectLimit = 5;
constexpr long httpSilenceSeconds = 10;
constexpr long httpLowSpeed = 256;
