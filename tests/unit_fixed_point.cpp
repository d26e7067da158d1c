// The six-decimal fixed point of the fractional jog against the C library's
// own printf("%.6f") of the same double, over millions of values: random
// values in the jog's range, random bit patterns of every magnitude below 2^31
// (subnormals too), the doubles on both sides of every kind of rounding
// boundary, every exact tie in the range, and the extremes the export accepts.
#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "channel/text.h"

namespace {

std::string Printf(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

std::string Library(double value) {
    char text[kyn::kLongestFixed + 1] = {};
    char* end = text;
    if (!kyn::WriteFixed(end, value)) return "(refused)";
    return std::string(text, end);
}

// Counts the values compared and stops a test at its first difference.
class FixedPoint : public ::testing::Test {
protected:
    void Compare(double value) {
        ++compared_;
        const std::string expected = Printf(value);
        const std::string written = Library(value);
        if (written != expected) {
            ++differences_;
            if (differences_ <= 5) {
                ADD_FAILURE() << "value " << std::hexfloat << value << ": printf \"" << expected
                              << "\", library \"" << written << "\"";
            }
        }
    }
    void TearDown() override {
        EXPECT_EQ(differences_, 0u) << "of " << compared_ << " values";
        RecordProperty("values", std::to_string(compared_));
    }

    std::mt19937_64 random_{20261224};
    uint64_t compared_ = 0;
    uint64_t differences_ = 0;
};

TEST_F(FixedPoint, RandomValuesOfTheJogRange) {
    std::uniform_real_distribution<double> jog(-2000.0, 2000.0);
    for (int i = 0; i < 1500000; ++i) Compare(jog(random_));
    // Few digits after the point, where short decimals meet their doubles.
    std::uniform_int_distribution<int64_t> millionths(-2000000000, 2000000000);
    for (int i = 0; i < 500000; ++i) Compare(static_cast<double>(millionths(random_)) / 1e6);
}

TEST_F(FixedPoint, RandomBitPatternsBelowTwoToThe31) {
    std::uniform_int_distribution<uint64_t> mantissa(0, (uint64_t{1} << 52) - 1);
    // Biased exponents up to 1053 (2^30 to 2^31), 0 for the subnormals.
    std::uniform_int_distribution<uint64_t> exponent(0, 1053);
    for (int i = 0; i < 1000000; ++i) {
        const uint64_t bits =
            (static_cast<uint64_t>(i & 1) << 63) | (exponent(random_) << 52) | mantissa(random_);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        Compare(value);
    }
}

// The doubles nearest to each half millionth, and their neighbours: where a
// rounding that looked at a rounded product instead of the exact value goes
// wrong.
TEST_F(FixedPoint, BothSidesOfRoundingBoundaries) {
    std::uniform_int_distribution<int64_t> millionths(-2000000000, 1999999999);
    for (int i = 0; i < 400000; ++i) {
        const double half = (static_cast<double>(millionths(random_)) + 0.5) / 1e6;
        Compare(half);
        Compare(std::nextafter(half, HUGE_VAL));
        Compare(std::nextafter(half, -HUGE_VAL));
    }
    for (int64_t m = -5000; m <= 5000; ++m) {
        const double half = (static_cast<double>(m) + 0.5) / 1e6;
        Compare(half);
        Compare(std::nextafter(half, HUGE_VAL));
        Compare(std::nextafter(half, -HUGE_VAL));
    }
}

// A double lies exactly halfway between two millionths only when it is an odd
// multiple of 1/128: every one of them in the jog's range, rounded to even.
TEST_F(FixedPoint, EveryExactTieOfTheJogRange) {
    for (int64_t odd = int64_t{-2000} * 128 + 1; odd < int64_t{2000} * 128; odd += 2)
        Compare(static_cast<double>(odd) / 128.0);
    EXPECT_EQ(Library(0.0078125), "0.007812");  // ...12|5: the even neighbour below
    EXPECT_EQ(Library(0.0234375), "0.023438");  // ...37|5: the even neighbour above
    EXPECT_EQ(Library(-1999.9921875), "-1999.992188");
}

TEST_F(FixedPoint, ExtremesAndZeros) {
    const double values[] = {
        0.0,
        -0.0,
        2000.0,
        -2000.0,
        std::nextafter(2000.0, 0.0),
        std::nextafter(-2000.0, 0.0),
        std::numeric_limits<double>::denorm_min(),
        -std::numeric_limits<double>::denorm_min(),
        DBL_MIN,
        -DBL_MIN,
        0.0000004999999,
        0.0000005,
        -0.0000005,
        0.0000015,
        1.0000005,
        0.1234565,
        999999.9999995,
        2147483647.0,
        std::nextafter(2147483648.0, 0.0),
        -std::nextafter(2147483648.0, 0.0),
    };
    for (double value : values) Compare(value);
    // The forms chosen for zero: the sign bit gives the minus, as in printf.
    EXPECT_EQ(Library(0.0), "0.000000");
    EXPECT_EQ(Library(-0.0), "-0.000000");
    EXPECT_EQ(Library(-0.0000004), "-0.000000");
    EXPECT_EQ(Library(-std::numeric_limits<double>::denorm_min()), "-0.000000");
    EXPECT_EQ(Library(2000.0), "2000.000000");
    EXPECT_EQ(Library(-2000.0), "-2000.000000");
}

TEST(FixedPointRange, RefusesWhatItCannotWriteExactlyInEighteenCharacters) {
    const double refused[] = {2147483648.0, -2147483648.0,
                              1e300,        HUGE_VAL,
                              -HUGE_VAL,    std::numeric_limits<double>::quiet_NaN()};
    for (double value : refused) {
        char text[kyn::kLongestFixed] = {'?'};
        char* end = text;
        EXPECT_FALSE(kyn::WriteFixed(end, value)) << value;
        EXPECT_EQ(end, text);
        EXPECT_EQ(text[0], '?');
    }
    // The text itself still writes them, as printf would.
    kyn::CommandText text;
    text.AppendFixed(2147483648.5);
    EXPECT_EQ(text.View(), "2147483648.500000");
    kyn::CommandText longest;
    longest.AppendFixed(-std::nextafter(2147483648.0, 0.0));
    EXPECT_EQ(longest.View(), Printf(-std::nextafter(2147483648.0, 0.0)));
    EXPECT_EQ(longest.Size(), kyn::kLongestFixed);
}

// The library writes the same text whatever rounding mode the caller has set:
// its conversion is integer arithmetic on the double's bits, rounding to
// nearest with halves to even, which is what printf writes in the default
// mode. printf itself follows the mode (0.1 gives "0.100001" rounding
// upward), so the reference is taken in the default mode.
TEST(FixedPointRounding, TheCallersRoundingModeChangesNothing) {
    std::mt19937_64 random{20261225};
    std::uniform_real_distribution<double> jog(-2000.0, 2000.0);
    std::vector<double> values = {0.1, -0.1, 0.0000005, 1.0000005, 12.5, 1999.9999995};
    for (int i = 0; i < 20000; ++i) values.push_back(jog(random));
    std::vector<std::string> nearest;
    nearest.reserve(values.size());
    for (double value : values) nearest.push_back(Printf(value));
    const int modes[] = {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
    for (int mode : modes) {
        ASSERT_EQ(std::fesetround(mode), 0);
        size_t differences = 0;
        for (size_t i = 0; i < values.size(); ++i) {
            if (Library(values[i]) != nearest[i] && ++differences <= 5) {
                ADD_FAILURE() << "mode " << mode << ", value " << std::hexfloat << values[i]
                              << ": \"" << Library(values[i]) << "\", not \"" << nearest[i] << "\"";
            }
        }
        EXPECT_EQ(differences, 0u) << "in mode " << mode;
    }
    std::fesetround(FE_TONEAREST);
}

}  // namespace
