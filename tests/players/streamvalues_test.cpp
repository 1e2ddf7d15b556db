// The MPEG stream values in integer arithmetic against the floating-point
// formulas they stand for, over many cases and the rounding edges.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "mp3play/streamvalues.h"

namespace
{
// The double-precision formula, each step rounded on its own (volatile keeps
// the compiler from fusing the multiply and the add).
unsigned long doubleAverage(uint32_t n, uint32_t b, uint32_t f)
{
	const uint32_t next = n + 1;
	volatile double q = static_cast<double>(n) / static_cast<double>(next);
	volatile double p = static_cast<double>(b) * q;
	volatile double r = static_cast<double>(f) / static_cast<double>(next);
	volatile double sum = p + r;
	return static_cast<unsigned long>(sum);
}

std::string floatKiloHertz(unsigned rate)
{
	char text[32];
	std::snprintf(text, sizeof text, "%.1f", static_cast<double>(static_cast<float>(rate) / 1000.0f));
	return text;
}

std::string integerKiloHertz(unsigned rate)
{
	const unsigned long tenths = kiloHertzTenths(rate);
	return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

struct Case
{
	uint32_t n, b, f;
};

// Bit rates of real streams, the ends of the 32-bit range, and random ones.
std::vector<Case> averageCases()
{
	const uint32_t rates[] = {0,      1,      8000,   32000,  64000,  96000,  112000,     128000,     160000,
	                          192000, 224000, 256000, 320000, 448000, 999999, 0x7FFFFFFF, 0xFFFFFFFE, 0xFFFFFFFF};
	std::vector<uint32_t> counts;
	for (uint32_t n = 0; n <= 300; ++n)
		counts.push_back(n);
	for (int bit = 9; bit < 32; ++bit)
		for (const int64_t delta : {-2, -1, 0, 1})
			counts.push_back(static_cast<uint32_t>((int64_t{1} << bit) + delta));
	counts.push_back(0xFFFFFFFE);

	std::vector<Case> cases;
	for (const uint32_t n : counts)
		for (const uint32_t b : rates)
			for (const uint32_t f : rates)
				cases.push_back({n, b, f});

	std::mt19937 random(20261216);
	std::uniform_int_distribution<uint32_t> kbits(8, 448), any;
	std::uniform_int_distribution<uint32_t> frames(1, 100000);
	for (int i = 0; i < 400000; ++i)
	{
		const uint32_t n = i % 4 == 0 ? any(random) : frames(random);
		if (i % 2 == 0)
			cases.push_back({n, kbits(random) * 1000, kbits(random) * 1000});
		else
			cases.push_back({n, any(random) % 500000, any(random)});
		// The edges: the exact average (n b + f) / (n + 1) a whole number k,
		// or 1 / (n + 1) to either side of one, where the rounded steps may
		// land below or above k.
		const uint64_t next = uint64_t{n} + 1;
		const uint32_t b = kbits(random) * 1000 + any(random) % 1000;
		const uint64_t k = b + any(random) % 200000;
		for (const int64_t off : {-1, 0, 1})
		{
			const int64_t f = static_cast<int64_t>(k * next) - static_cast<int64_t>(uint64_t{n} * b) + off;
			if (next <= 0xFFFFFFFFu && f >= 0 && f <= 0xFFFFFFFF)
				cases.push_back({n, b, static_cast<uint32_t>(f)});
		}
	}
	return cases;
}

TEST(StreamValues, AverageBitrateAsInDoublePrecision)
{
	const struct
	{
		uint32_t n;
		unsigned long b, f, average;
	} examples[] = {{1, 128000, 160000, 144000}, {2, 144000, 128000, 138666}, {3, 138666, 192000, 151999}};
	for (const auto& e : examples)
		EXPECT_EQ(averageBitrate(e.n, e.b, e.f), e.average);

	int wrong = 0;
	const std::vector<Case> cases = averageCases();
	for (const Case& c : cases)
	{
		const unsigned long expected = doubleAverage(c.n, c.b, c.f);
		const unsigned long got = averageBitrate(c.n, c.b, c.f);
		if (got != expected && ++wrong <= 20)
			ADD_FAILURE() << "n " << c.n << ", b " << c.b << ", f " << c.f << ": " << got << ", double gives "
			              << expected;
	}
	EXPECT_EQ(wrong, 0) << "of " << cases.size() << " cases";
}

TEST(StreamValues, AverageBitrateKeptWhenTheCountWraps)
{
	EXPECT_EQ(averageBitrate(0xFFFFFFFF, 128000, 320000), 128000u);
}

TEST(StreamValues, KiloHertzAsInSinglePrecision)
{
	EXPECT_EQ(integerKiloHertz(44100), "44.1");
	EXPECT_EQ(integerKiloHertz(22050), "22.0");
	EXPECT_EQ(integerKiloHertz(0), "0.0");
	int wrong = 0;
	auto check = [&](unsigned rate) {
		const std::string expected = floatKiloHertz(rate), got = integerKiloHertz(rate);
		if (got != expected && ++wrong <= 20)
			ADD_FAILURE() << rate << ": " << got << ", float gives " << expected;
	};
	for (unsigned rate = 0; rate <= 400000; ++rate)
		check(rate);
	std::mt19937 random(441);
	std::uniform_int_distribution<unsigned> any;
	for (int i = 0; i < 200000; ++i)
		check(any(random));
	for (int bit = 24; bit < 32; ++bit)
		for (const int delta : {-3, -2, -1, 0, 1, 2, 3})
			check((1u << bit) + static_cast<unsigned>(delta));
	check(0xFFFFFFFFu);
	EXPECT_EQ(wrong, 0);
}
} // namespace
