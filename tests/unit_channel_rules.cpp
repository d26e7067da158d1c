// The channel's rules and formats, tested directly: axis addressing, the shared
// ranges, command-text formatting and bounded reply scanning.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "channel/axes.h"
#include "channel/reply.h"
#include "channel/text.h"

namespace {

using kyn::AxisIndexOf;
using kyn::AxisLetterOf;
using kyn::CommandText;
using kyn::Format;
using kyn::IsFractionalJogVelocity;
using kyn::IsSingleAxis;
using kyn::IsValidClearMask;
using kyn::IsValidMask;
using kyn::kReplySize;
using kyn::Range;
using kyn::ReplyScanner;
using kyn::ReplyText;
namespace ranges = kyn::ranges;

// Bit, letter and index go together: for i = 3 the bit is 8, the letter 'T' and the index 3. The
// order of the string is therefore part of the rule being checked, and swapping two letters in it
// would change which axis a bit names.
TEST(AxisRules, OnlyTheTenAxisBitsHaveLetters) {
    const char* letters = "XYZTUVRSWK";
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const int32_t bit = 1 << i;
        EXPECT_TRUE(IsSingleAxis(bit));
        EXPECT_EQ(AxisLetterOf(bit), letters[i]);
        EXPECT_EQ(AxisIndexOf(bit), i);
    }
    // Literal bits for the last two axes: 256 is 1 << 8 and 512 is 1 << 9.
    EXPECT_EQ(AxisLetterOf(256), 'W');
    EXPECT_EQ(AxisLetterOf(512), 'K');
    // Each value breaks the rule in its own way: 0 has no bit, 3, 5 and 1023 have several axis
    // bits, 1024, 2048 and 0x40000000 are single bits above the tenth, and the minimum is the sign
    // bit alone. -512 has the K bit set, but all the higher bits as well.
    const int32_t refused[] = {
        0, 3, 5, 1023, 1024, 2048, -1, std::numeric_limits<int32_t>::min(), -512, 0x40000000};
    for (int32_t axis : refused) {
        SCOPED_TRACE(axis);
        EXPECT_FALSE(IsSingleAxis(axis));
        // A refused axis gives -1 as its index because 0 is already the index of X.
        EXPECT_EQ(AxisLetterOf(axis), '\0');
        EXPECT_EQ(AxisIndexOf(axis), -1);
    }
}

// A plain mask is any non-zero choice of bits 0 to 9. A clear mask may also use bits 16 to 31,
// alone or together with axis bits, as in 0x10001. Bits 10 to 15 are refused in both, and one of
// them spoils the whole mask: 1025 is the X bit plus bit 10, and 0xFFFFFFFF fails for the same
// reason.
TEST(AxisRules, MasksAndClearMasks) {
    struct Case {
        uint32_t mask;
        bool valid_mask;
        bool valid_clear_mask;
    };
    const Case cases[] = {
        {0, false, false},           {1, true, true},
        {1023, true, true},          {1024, false, false},
        {1025, false, false},        {0x8000, false, false},
        {0x0400, false, false},      {0x10000, false, true},
        {0x10001, false, true},      {0xFFFF0000u, false, true},
        {0xFFFFFFFFu, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(IsValidMask(c.mask), c.valid_mask);
        EXPECT_EQ(IsValidClearMask(c.mask), c.valid_clear_mask);
    }
}

// Each row gives the lowest and highest accepted values and their direct neighbours outside, so a
// bound that is off by one in either direction fails. A changed limit needs both its inside and
// its outside number changed here.
TEST(AxisRules, RangeBoundsAreInclusive) {
    struct Case {
        Range range;
        int32_t inside_low, inside_high, outside_low, outside_high;
    };
    const Case cases[] = {
        {ranges::kPosition, -2147483646, 2147483646, -2147483647, 2147483647},
        {ranges::kVelocity, 1, 4000000, 0, 4000001},
        {ranges::kBaseVelocity, 0, 4000000, -1, 4000001},
        {ranges::kJogVelocity, -4000000, 4000000, -4000001, 4000001},
        {ranges::kAcceleration, 1, 8000000, 0, 8000001},
        {ranges::kRatio, 1, 32000, 0, 32001},
        {ranges::kTolerance, 0, 32000, -1, 32001},
        {ranges::kSettleTime, 0, 1000, -1, 1001},
        {ranges::kSCurveFactor, 1, 10, 0, 11},
        {ranges::kSwitch, 0, 1, -1, 2},
        {ranges::kIoWord, 0, 65535, -1, 65536},
        {ranges::kIoBitIndex, 0, 15, -1, 16},
        {ranges::kBulkBlock, 1, 500000, 0, 500001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inside_low);
        EXPECT_TRUE(c.range.Contains(c.inside_low));
        EXPECT_TRUE(c.range.Contains(c.inside_high));
        EXPECT_FALSE(c.range.Contains(c.outside_low));
        EXPECT_FALSE(c.range.Contains(c.outside_high));
    }
    // The position range stops one short of INT32_MAX and two short of INT32_MIN. The row above
    // tries -2147483647 as its low neighbour, so the true minimum is tried here.
    EXPECT_FALSE(ranges::kPosition.Contains(std::numeric_limits<int32_t>::min()));
}

// The limit of 2000 is inclusive on both sides. Every ordered comparison with NaN is false, so a
// check that only rejects values below or above the limits would let it through; the value has to
// be shown to lie inside them.
TEST(AxisRules, FractionalJogRefusesNotANumber) {
    EXPECT_TRUE(IsFractionalJogVelocity(2000.0));
    EXPECT_TRUE(IsFractionalJogVelocity(-2000.0));
    EXPECT_FALSE(IsFractionalJogVelocity(2000.0001));
    EXPECT_FALSE(IsFractionalJogVelocity(-2000.0001));
    EXPECT_FALSE(IsFractionalJogVelocity(std::nan("")));
    EXPECT_FALSE(IsFractionalJogVelocity(std::numeric_limits<double>::infinity()));
}

TEST(CommandText, NumberFormats) {
    struct Case {
        CommandText text;
        const char* expected;
    };
    // %X writes upper-case digits without padding, so 3855 = 15 * 256 + 15 becomes F0F. %-f keeps
    // six decimals, which turns 0.0000004 into 0.000000.
    const Case cases[] = {
        {Format("AXMA%ld;GDID", int32_t{1000}), "AXMA1000;GDID"},
        {Format("AXMA%ld;GDID", int32_t{-2147483646}), "AXMA-2147483646;GDID"},
        {Format("AXVL%ld;", int32_t{0}), "AXVL0;"},
        {Format("AXER%-d,%-d;", int32_t{3}, int32_t{7}), "AXER3,7;"},
        {Format("BD%X;", int32_t{3855}), "BDF0F;"},
        {Format("BS%X;", int32_t{0}), "BS0;"},
        {Format("BD%X;", int32_t{65535}), "BDFFFF;"},
        {Format("AXJF%-f;", 12.5), "AXJF12.500000;"},
        {Format("AXJF%-f;", -0.25), "AXJF-0.250000;"},
        {Format("AXJF%-f;", 2000.0), "AXJF2000.000000;"},
        {Format("AXJF%-f;", -2000.0), "AXJF-2000.000000;"},
        {Format("AXJF%-f;", 0.0000004), "AXJF0.000000;"},
        {Format("AXJF%-f;", 1.0000005), "AXJF1.000001;"},  // the double lies just above the half
        {Format("AXJF%-f;", 0.1234565), "AXJF0.123456;"},  // and this one just below it
        {Format("A%cLH", 'V'), "AVLH"},
        {Format("PN"), "PN"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.text.CStr(), c.expected);
        // Size leaves out the terminator and has to agree with the text as a C string.
        EXPECT_EQ(c.text.Size(), std::strlen(c.expected));
    }
}

TEST(CommandText, AxisLetterReplacesThePlaceholder) {
    CommandText text = Format("AXMA%ld;GDID", int32_t{1000});
    // The argument is an axis bit, not an index: 2 selects Y, whose index is 1. 3 is X and Y
    // together, so the second text is refused and stays as it was.
    EXPECT_TRUE(text.PlaceAxisLetter(2));
    EXPECT_STREQ(text.CStr(), "AYMA1000;GDID");
    CommandText refused("AXST");
    EXPECT_FALSE(refused.PlaceAxisLetter(3));
    EXPECT_STREQ(refused.CStr(), "AXST");
}

TEST(CommandText, StorageIsNeverOverrun) {
    CommandText text;
    const std::string long_piece(100, 'A');
    // The pieces offer 100 + 100 + 11 = 211 characters, more than fits. What does not fit is
    // dropped, and the terminator still comes right after the last of the kCapacity characters.
    text.Append(long_piece).Append(long_piece).AppendDecimal(-2147483646);
    EXPECT_EQ(text.Size(), CommandText::kCapacity);
    EXPECT_EQ(std::strlen(text.CStr()), CommandText::kCapacity);
}

// A reply area allocated to exactly 128 bytes, so that a read past it is an
// AddressSanitizer error.
std::unique_ptr<char[]> Area(const std::string& bytes, bool terminated) {
    auto area = std::make_unique<char[]>(kReplySize);
    // make_unique zeroes the array, which would end every text by itself. The 'Z' filling makes
    // sure that only the terminator written below can end one.
    std::memset(area.get(), 'Z', kReplySize);
    std::memcpy(area.get(), bytes.data(), std::min(bytes.size(), kReplySize));
    // A text that fills all 128 bytes leaves no room for a terminator and gets none.
    if (terminated && bytes.size() < kReplySize) area[bytes.size()] = '\0';
    return area;
}

TEST(ReplyText, EndsAtTheTerminatorOrTheArea) {
    const auto short_reply = Area("PXL", true);
    const ReplyText text(short_reply.get());
    EXPECT_EQ(text.Size(), 3u);
    EXPECT_EQ(text.At(2), 'L');
    EXPECT_EQ(text.At(3), '\0');
    // An index far outside the area answers '\0' as well, so a caller may look ahead without
    // checking the size first.
    EXPECT_EQ(text.At(500), '\0');

    const auto full = Area(std::string(kReplySize, 'M'), false);
    const ReplyText unterminated(full.get());
    EXPECT_EQ(unterminated.Size(), kReplySize);
    EXPECT_EQ(unterminated.At(127), 'M');
    EXPECT_EQ(unterminated.At(128), '\0');
}

// Leading blanks are skipped, one sign is taken and reading stops at the first character that is
// no digit, so "\t-7x" gives -7. Without a digit there is no match and the value is still 0.
// Numbers too large for 32 bits stop at the nearest limit.
TEST(ReplyScanner, DecimalReadsAsPercentD) {
    struct Case {
        const char* reply;
        bool matched;
        int32_t value;
    };
    const Case cases[] = {
        {"25000", true, 25000},
        {"  42", true, 42},
        {"\t-7x", true, -7},
        {"+5", true, 5},
        {"abc", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {" ,1", false, 0},
        {"2147483647", true, 2147483647},
        {"99999999999", true, INT32_MAX},
        {"-99999999999", true, INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        const auto area = Area(c.reply, true);
        ReplyScanner scanner{ReplyText(area.get())};
        int32_t value = 0;
        EXPECT_EQ(scanner.Decimal(value), c.matched);
        EXPECT_EQ(value, c.value);
    }
}

// Unlike Decimal, Hex wraps instead of stopping at a limit: 123456789 keeps its last eight digits,
// 0x23456789. A minus sign negates modulo 2^32, so -1 reads as 0xFFFFFFFF. In "0xg" the leading 0
// already counts as a number, so it matches with value 0.
TEST(ReplyScanner, HexReadsAsPercentX) {
    struct Case {
        const char* reply;
        bool matched;
        uint32_t value;
    };
    const Case cases[] = {
        {"8", true, 8},
        {"1A2B3", true, 0x1A2B3},
        {"ff", true, 0xFF},
        {" 0x1F", true, 0x1F},
        {"0xg", true, 0},
        {"-1", true, 0xFFFFFFFFu},
        {"g", false, 0},
        {"", false, 0},
        // Past 32 bits the low bits stay, as they would modulo 2^32.
        {"123456789", true, 0x23456789u},
        {"-123456789", true, 0u - 0x23456789u},
        {"0x1FFFFFFFF", true, 0xFFFFFFFFu},
        {"ABCDEF0123456789abcdef", true, 0x89ABCDEFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        const auto area = Area(c.reply, true);
        ReplyScanner scanner{ReplyText(area.get())};
        uint32_t value = 0;
        EXPECT_EQ(scanner.Hex(value), c.matched);
        EXPECT_EQ(value, c.value);
    }
}

// Decimal leaves the character after a number unread and Char takes exactly one, whichever it is;
// here a comma, a blank and a semicolon all serve.
TEST(ReplyScanner, TenValuesWithOneCharacterSeparators) {
    const auto area = Area("1,2 3;4,5,6,7,8,9,10", true);
    ReplyScanner scanner{ReplyText(area.get())};
    int32_t values[10] = {};
    char separator = 0;
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(scanner.Decimal(values[i]));
        // Ten values have nine separators. After the tenth the text is used up, which is why the
        // last Char fails.
        if (i < 9) {
            ASSERT_TRUE(scanner.Char(separator));
        }
    }
    EXPECT_EQ(values[2], 3);
    EXPECT_EQ(values[9], 10);
    EXPECT_FALSE(scanner.Char(separator));
}

// With 128 digits and no terminator, only the size of the area can end the number, and the value
// stops at INT32_MAX.
TEST(ReplyScanner, NumberRunningToTheEndOfAnUnterminatedArea) {
    const auto area = Area(std::string(kReplySize, '7'), false);
    ReplyScanner scanner{ReplyText(area.get())};
    int32_t value = 0;
    EXPECT_TRUE(scanner.Decimal(value));
    EXPECT_EQ(value, INT32_MAX);
    uint32_t hex = 0;
    // A skip far beyond the area must leave nothing to read, not a position outside it.
    scanner.Skip(1000);
    EXPECT_FALSE(scanner.Hex(hex));
}

}  // namespace
