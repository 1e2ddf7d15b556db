#include "mp3play/streamvalues.h"

namespace
{
// An unsigned 128-bit number for exact products and quotients; 32-bit
// machines have no native one.
struct Wide
{
	uint64_t hi = 0, lo = 0;
};

int bitLength(uint64_t x)
{
	return x ? 64 - __builtin_clzll(x) : 0;
}

int bitLength(const Wide& x)
{
	return x.hi ? 64 + bitLength(x.hi) : bitLength(x.lo);
}

Wide shiftLeft(const Wide& x, int s)
{
	if (s == 0)
		return x;
	if (s >= 64)
		return {x.lo << (s - 64), 0};
	return {x.hi << s | x.lo >> (64 - s), x.lo << s};
}

Wide shiftRight(const Wide& x, int s)
{
	if (s == 0)
		return x;
	if (s >= 64)
		return {0, x.hi >> (s - 64)};
	return {x.hi >> s, x.lo >> s | x.hi << (64 - s)};
}

Wide add(const Wide& a, const Wide& b)
{
	const uint64_t lo = a.lo + b.lo;
	return {a.hi + b.hi + (lo < a.lo ? 1 : 0), lo};
}

Wide subtract(const Wide& a, const Wide& b)
{
	return {a.hi - b.hi - (a.lo < b.lo ? 1 : 0), a.lo - b.lo};
}

int compare(const Wide& a, const Wide& b)
{
	if (a.hi != b.hi)
		return a.hi < b.hi ? -1 : 1;
	return a.lo == b.lo ? 0 : (a.lo < b.lo ? -1 : 1);
}

Wide multiply(uint64_t a, uint32_t b)
{
	const uint64_t low = (a & 0xFFFFFFFFu) * b;
	const uint64_t high = (a >> 32) * b; // below 2^64: a has at most 53 bits
	return add({high >> 32, high << 32}, {0, low});
}

// A double: m * 2^e, m zero or of exactly 53 bits.
struct Double
{
	uint64_t m = 0;
	int e = 0;
};

// x * 2^e rounded to nearest (ties to even) to a double; `inexact` tells that
// nonzero bits follow below x, which then must have more than 53 bits.
Double roundToDouble(const Wide& x, int e, bool inexact)
{
	const int length = bitLength(x);
	if (length == 0)
		return {};
	if (length <= 53)
		return {shiftLeft(x, 53 - length).lo, e - (53 - length)};
	const int s = length - 53;
	const Wide kept = shiftRight(x, s);
	const Wide rest = subtract(x, shiftLeft(kept, s));
	const int half = compare(rest, shiftLeft(Wide{0, 1}, s - 1));
	Double d{kept.lo, e + s};
	if (half > 0 || (half == 0 && (inexact || (d.m & 1))))
		++d.m;
	if (d.m >> 53)
	{
		d.m >>= 1;
		++d.e;
	}
	return d;
}

// a / d rounded to a double; d > 0.
Double divide(uint32_t a, uint32_t d)
{
	// a * 2^96 / d, a 32-bit digit at a time: at least 65 bits of quotient.
	const uint32_t digits[4] = {a, 0, 0, 0};
	uint32_t quotient[4];
	uint64_t remainder = 0;
	for (int i = 0; i < 4; ++i)
	{
		const uint64_t current = remainder << 32 | digits[i];
		quotient[i] = static_cast<uint32_t>(current / d);
		remainder = current % d;
	}
	const Wide q{static_cast<uint64_t>(quotient[0]) << 32 | quotient[1],
	             static_cast<uint64_t>(quotient[2]) << 32 | quotient[3]};
	return roundToDouble(q, -96, remainder != 0);
}

Double multiply(const Double& x, uint32_t b)
{
	return roundToDouble(multiply(x.m, b), x.e, false);
}

Double add(Double x, Double y)
{
	if (x.m == 0)
		return y;
	if (y.m == 0)
		return x;
	if (x.e < y.e)
	{
		const Double t = x;
		x = y;
		y = t;
	}
	const int apart = x.e - y.e;
	// y is then below 2^-21 of x's last bit: the sum rounds to x.
	if (apart > 74)
		return x;
	return roundToDouble(add(shiftLeft(Wide{0, x.m}, apart), Wide{0, y.m}), y.e, false);
}

uint64_t truncate(const Double& x)
{
	if (x.e >= 0)
		return x.m << x.e;
	return x.e <= -64 ? 0 : x.m >> -x.e;
}
} // namespace

unsigned long averageBitrate(uint32_t frames, unsigned long average, unsigned long rate)
{
	const uint32_t next = frames + 1;
	if (next == 0)
		return average;
	const auto b = static_cast<uint32_t>(average), f = static_cast<uint32_t>(rate);
	// Each rounded step is off by at most 2^-53 of its value, so the rounded
	// result lies within 2^-19 of the exact average (n b + f) / (n + 1),
	// which is below 2^32: when that is farther than 2^-18 from a whole
	// number, both truncate to the same. n b + f fits 64 bits here.
	if (b < 0x80000000u && f < 0x80000000u)
	{
		const uint64_t sum = uint64_t{frames} * b + f;
		const uint64_t whole = sum / next, rest = sum % next;
		if ((rest << 18) >= next && ((next - rest) << 18) >= next)
			return static_cast<unsigned long>(whole);
	}
	const Double q = divide(frames, next);
	const Double p = multiply(q, b);
	const Double r = divide(f, next);
	return static_cast<unsigned long>(truncate(add(p, r)));
}

unsigned long kiloHertzTenths(unsigned int samplerate)
{
	// The rate as a float: 24 bits, rounded to nearest, ties to even.
	uint64_t rate = samplerate;
	const int length = bitLength(rate);
	if (length > 24)
	{
		const int s = length - 24;
		uint64_t kept = rate >> s;
		const uint64_t rest = rate - (kept << s), half = uint64_t{1} << (s - 1);
		if (rest > half || (rest == half && (kept & 1)))
			++kept;
		rate = kept << s;
	}
	if (rate == 0)
		return 0;
	// rate / 1000 as a float, from a quotient of at least 29 bits.
	const int scale = 40 - bitLength(rate);
	const uint64_t scaled = rate << scale;
	uint64_t quotient = scaled / 1000;
	const bool inexact = scaled % 1000 != 0;
	const int s = bitLength(quotient) - 24;
	const uint64_t rest = quotient & ((uint64_t{1} << s) - 1), half = uint64_t{1} << (s - 1);
	quotient >>= s;
	if (rest > half || (rest == half && (inexact || (quotient & 1))))
		++quotient;
	// The float is quotient * 2^(s - scale); "%.1f" rounds ten times it to
	// nearest, ties to even.
	const int exponent = s - scale;
	const uint64_t tens = quotient * 10;
	if (exponent >= 0)
		return static_cast<unsigned long>(tens << exponent);
	const int down = -exponent;
	if (down >= 64)
		return 0;
	uint64_t whole = tens >> down;
	const uint64_t part = tens - (whole << down), point5 = uint64_t{1} << (down - 1);
	if (part > point5 || (part == point5 && (whole & 1)))
		++whole;
	return static_cast<unsigned long>(whole);
}
