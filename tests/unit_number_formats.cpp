// The decimal and hexadecimal numbers of command texts against the C
// library's printf("%ld") and printf("%X") of the same values: every value
// next to a power of ten or of sixteen, the extremes, and a million random
// values of every length.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "channel/text.h"

namespace {

std::string Decimal(int32_t value) {
    char text[kyn::kLongestDecimal + 1] = {};
    return std::string(text, kyn::WriteDecimal(text, value));
}

std::vector<int64_t> NearPowers(int64_t base) {
    std::vector<int64_t> values = {0, 1, -1};
    for (int64_t power = base; power <= int64_t{1} << 32; power *= base) {
        for (int64_t near = power - 2; near <= power + 2; ++near) {
            values.push_back(near);
            values.push_back(-near);
        }
    }
    return values;
}

TEST(NumberFormats, DecimalAsPrintf) {
    std::vector<int64_t> values = NearPowers(10);
    values.push_back(std::numeric_limits<int32_t>::max());
    values.push_back(std::numeric_limits<int32_t>::min());
    std::mt19937 random(20261224);
    for (int i = 0; i < 1000000; ++i) {
        // Every length equally often: a random number of random bits.
        const uint32_t bits = random() >> (random() % 32);
        values.push_back(static_cast<int32_t>(bits));
    }
    for (int64_t wide : values) {
        if (wide < std::numeric_limits<int32_t>::min() ||
            wide > std::numeric_limits<int32_t>::max())
            continue;
        const auto value = static_cast<int32_t>(wide);
        char expected[16];
        std::snprintf(expected, sizeof expected, "%ld", static_cast<long>(value));
        ASSERT_EQ(Decimal(value), expected) << value;
    }
}

TEST(NumberFormats, HexAsPrintf) {
    std::vector<int64_t> values = NearPowers(16);
    std::mt19937 random(20261225);
    for (int i = 0; i < 200000; ++i)
        values.push_back(static_cast<int64_t>(random() >> (random() % 32)));
    for (int64_t wide : values) {
        if (wide < 0 || wide > std::numeric_limits<uint32_t>::max()) continue;
        const auto value = static_cast<uint32_t>(wide);
        kyn::CommandText text;
        text.AppendHex(value);
        char expected[16];
        std::snprintf(expected, sizeof expected, "%X", value);
        ASSERT_EQ(text.View(), expected) << value;
    }
}

// A list of ten values at one cursor, the longest there is.
TEST(NumberFormats, TenValueListAsPrintf) {
    const int32_t values[10] = {-2147483646, 2147483646, 0,         -1,      9,
                                10,          -99999999,  100000000, 4000000, -2000000000};
    kyn::CommandText text("AAMA");
    ASSERT_TRUE(kyn::AppendAxisValues(text, 1023, values, kyn::ranges::kPosition));
    char expected[160];
    std::snprintf(expected, sizeof expected, "AAMA%d,%d,%d,%d,%d,%d,%d,%d,%d,%d", values[0],
                  values[1], values[2], values[3], values[4], values[5], values[6], values[7],
                  values[8], values[9]);
    EXPECT_EQ(text.View(), expected);
    kyn::CommandText masked("AMMR");
    ASSERT_TRUE(kyn::AppendAxisValues(masked, 0x205, values, kyn::ranges::kPosition));
    EXPECT_EQ(masked.View(), "AMMR-2147483646,,0,,,,,,,-2000000000");
}

}  // namespace
