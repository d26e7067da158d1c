// Every export that reads a reply, fed thousands of generated replies: empty,
// short, full, with or without a terminator, full of digits, letters, signs,
// separators and white space. Each result is compared with the C library's own
// formatted scan of the same text, and an AddressSanitizer build turns any
// read past the reply area into a failure.
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/sim_fixture.h"

namespace {

using kyntest::SimCard;

constexpr int kRounds = 1500;

struct GeneratedReply {
    std::vector<uint8_t> bytes;  // as the driver writes them
    std::string text;            // what a reader sees: up to the first NUL or 128 bytes
};

class ReplyRobustness : public SimCard {
protected:
    GeneratedReply Next() {
        static constexpr char kAlphabet[] = "0123456789abcdefABCDEFxX+- ,;\t\nPMLHEQZ";
        std::uniform_int_distribution<int> length_of(0, KYN_REPLY_SIZE);
        std::uniform_int_distribution<int> pick(0, sizeof kAlphabet - 2);
        std::uniform_int_distribution<int> percent(0, 99);
        GeneratedReply reply;
        const int length = length_of(random_);
        for (int i = 0; i < length; ++i) {
            const char c = percent(random_) < 2 ? '\0' : kAlphabet[pick(random_)];
            reply.bytes.push_back(static_cast<uint8_t>(c));
        }
        if (length < KYN_REPLY_SIZE && percent(random_) < 70) reply.bytes.push_back(0);
        for (uint8_t b : reply.bytes) {
            if (b == 0) break;
            reply.text += static_cast<char>(b);
        }
        KynSimQueueReply(kCard, reply.bytes.data(), static_cast<uint32_t>(reply.bytes.size()));
        return reply;
    }

    // Numbers too long for 32 bits are where the C library's scan is not
    // defined; rounds with one are not compared.
    static bool HasLongNumber(const std::string& text) {
        int run = 0;
        for (char c : text) {
            run = std::isxdigit(static_cast<unsigned char>(c)) != 0 ? run + 1 : 0;
            if (run > 7) return true;
        }
        return false;
    }

    // "%x" as the C library scans it, except that the library's value is not
    // defined past 32 bits; the low 32 bits of a hexadecimal number are its
    // last eight digits, scanned on their own, negated modulo 2^32 after a minus.
    static uint32_t LowBitsOfHex(const char* from) {
        unsigned value = 0;
        int consumed = 0;
        if (std::sscanf(from, "%x%n", &value, &consumed) < 1) return 0;
        const std::string number(from, static_cast<size_t>(consumed));
        size_t digits = 0;
        while (digits < number.size() &&
               std::isxdigit(static_cast<unsigned char>(number[number.size() - 1 - digits])) != 0)
            ++digits;
        if (digits <= 8) return value;
        unsigned low = 0;
        std::sscanf(number.c_str() + number.size() - 8, "%x", &low);
        return number.find('-') == std::string::npos ? low : 0u - low;
    }

private:
    std::mt19937 random_{20261222};
};

// A faulty card may send numbers wider than 32 bits. Hexadecimal words keep
// their low bits; decimal numbers read as the nearest 32-bit value.
TEST_F(ReplyRobustness, WideNumbersKeepLowBitsInHexAndClampInDecimal) {
    struct HexCase {
        const char* reply;
        uint32_t config;  // GetKynIOBitConfig: from the second character on
        uint32_t levels;  // GetAllKynIOBits: from the first, modulo 65536
        int32_t bit3;     // GetKynIOBit index 3
    };
    const HexCase hex_cases[] = {
        {"123456789", 0x23456789u, 0x6789u, 1},
        {" 123456789A", 0x3456789Au, 0x789Au, 1},
        {"x-FFFFFFFFF", 0x1u, 0x0u, 0},
        {"FFFFFFFFF1", 0xFFFFFFF1u, 0xFFF1u, 0},
    };
    for (const HexCase& c : hex_cases) {
        SCOPED_TRACE(c.reply);
        uint32_t config = 0;
        uint32_t levels = 0;
        int32_t bit3 = -1;
        QueueReply(c.reply);
        QueueReply(c.reply);
        QueueReply(c.reply);
        ASSERT_EQ(GetKynIOBitConfig(handle, &config), KynSuccess);
        ASSERT_EQ(GetAllKynIOBits(handle, &levels), KynSuccess);
        ASSERT_EQ(GetKynIOBit(handle, 3, &bit3), KynSuccess);
        EXPECT_EQ(config, c.config);
        EXPECT_EQ(levels, c.levels);
        EXPECT_EQ(bit3, c.bit3);
    }

    int32_t value = 0;
    QueueReply("99999999999");
    ASSERT_EQ(GetKynAxisVelocity(handle, KYN_AXIS_X, &value), KynSuccess);
    EXPECT_EQ(value, INT32_MAX);
    QueueReply(" -2147483649");
    ASSERT_EQ(GetKynAxisAcceleration(handle, KYN_AXIS_X, &value), KynSuccess);
    EXPECT_EQ(value, INT32_MIN);
    int32_t values[10] = {};
    QueueReply("1,-99999999999999999999,2147483648,-2147483648,5");
    ASSERT_EQ(GetSelectedKynVelocities(handle, KYN_ALL_AXES, values), KynSuccess);
    const int32_t expected[10] = {1, INT32_MIN, INT32_MAX, INT32_MIN, 5, 0, 0, 0, 0, 0};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(values[i], expected[i]) << "slot " << i;
}

TEST_F(ReplyRobustness, OneAxisParameterReadsAsPercentD) {
    for (int round = 0; round < kRounds; ++round) {
        const GeneratedReply reply = Next();
        int32_t value = -777;
        const KynResultCode result = GetKynAxisVelocity(handle, KYN_AXIS_Y, &value);
        SCOPED_TRACE(reply.text);
        if (reply.text.empty()) {
            ASSERT_EQ(result, KynNoReply);
            ASSERT_EQ(value, -777);
            continue;
        }
        ASSERT_EQ(result, KynSuccess);
        if (HasLongNumber(reply.text)) continue;
        int expected = -777;
        std::sscanf(reply.text.c_str(), "%d", &expected);
        ASSERT_EQ(value, expected);
    }
}

TEST_F(ReplyRobustness, TenValuesReadAsTheTenItemScan) {
    for (int round = 0; round < kRounds; ++round) {
        const GeneratedReply reply = Next();
        const uint32_t mask = static_cast<uint32_t>(round % 1023) + 1;
        int32_t values[10];
        for (int32_t& v : values) v = -777;
        const KynResultCode result = GetSelectedKynAccelerations(handle, mask, values);
        SCOPED_TRACE(reply.text);
        if (reply.text.empty()) {
            ASSERT_EQ(result, KynNoReply);
            continue;
        }
        ASSERT_EQ(result, KynSuccess);
        if (HasLongNumber(reply.text)) continue;
        int expected[10] = {};
        char s[9];
        std::sscanf(reply.text.c_str(), "%d%c%d%c%d%c%d%c%d%c%d%c%d%c%d%c%d%c%d", &expected[0],
                    &s[0], &expected[1], &s[1], &expected[2], &s[2], &expected[3], &s[3],
                    &expected[4], &s[4], &expected[5], &s[5], &expected[6], &s[6], &expected[7],
                    &s[7], &expected[8], &s[8], &expected[9]);
        for (int i = 0; i < 10; ++i) {
            const bool selected = ((mask >> i) & 1u) != 0;
            ASSERT_EQ(values[i], selected ? expected[i] : -777) << "slot " << i;
        }
    }
}

TEST_F(ReplyRobustness, IoWordsReadAsPercentX) {
    for (int round = 0; round < kRounds; ++round) {
        const GeneratedReply reply = Next();
        uint32_t config = 0xDEADBEEF;
        const bool config_form = round % 2 == 0;
        const KynResultCode result =
            config_form ? GetKynIOBitConfig(handle, &config) : GetAllKynIOBits(handle, &config);
        SCOPED_TRACE(reply.text);
        if (reply.text.empty()) {
            ASSERT_EQ(result, KynNoReply);
            ASSERT_EQ(config, 0xDEADBEEF);
            continue;
        }
        ASSERT_EQ(result, KynSuccess);
        const uint32_t expected = LowBitsOfHex(reply.text.c_str() + (config_form ? 1 : 0));
        ASSERT_EQ(config, config_form ? expected : (expected & 0xFFFFu));
    }
}

// The status word a reply should give: the axis form's letters M and H, or
// the encoder form's E, E, P and H, each only where the reply reaches.
uint32_t ExpectedStatusLetters(const std::string& t, bool axis_form) {
    auto letter = [&t](size_t at, char c) { return at < t.size() && t[at] == c; };
    if (axis_form) return (letter(0, 'M') ? 1u : 0u) | (letter(3, 'H') ? 8u : 0u);
    return (letter(0, 'E') ? 1u : 0u) | (letter(1, 'E') ? 2u : 0u) | (letter(3, 'P') ? 8u : 0u) |
           (letter(4, 'H') ? 16u : 0u);
}

TEST_F(ReplyRobustness, StatusLettersOnlyWithinTheReply) {
    for (int round = 0; round < kRounds; ++round) {
        const GeneratedReply reply = Next();
        uint32_t word = 0xDEADBEEF;
        const bool axis_form = round % 2 == 0;
        const KynResultCode result = axis_form ? GetKynAxisFlags(handle, KYN_AXIS_K, &word)
                                               : GetKynEncoderFlags(handle, KYN_AXIS_K, &word);
        SCOPED_TRACE(reply.text);
        if (reply.text.empty()) {
            ASSERT_EQ(result, KynNoReply);
            ASSERT_EQ(word, 0xDEADBEEF);
            continue;
        }
        ASSERT_EQ(result, KynSuccess);
        ASSERT_EQ(word, ExpectedStatusLetters(reply.text, axis_form));
    }
}

TEST_F(ReplyRobustness, LimitSearchMatchesOnlyWithinTheReply) {
    for (int round = 0; round < kRounds / 5; ++round) {
        const GeneratedReply reply = Next();
        const bool forward = round % 2 == 0;
        const KynResultCode result = forward ? FindKynAxisFwdLimit(handle, KYN_AXIS_X, 100, 100)
                                             : FindKynAxisRevLimit(handle, KYN_AXIS_X, 100, 100);
        SCOPED_TRACE(reply.text);
        const std::string& t = reply.text;
        const bool at_limit = t.size() >= 3 && t[0] == (forward ? 'P' : 'M') && t[2] == 'L';
        ASSERT_EQ(result, at_limit ? KynSuccess : KynTimeout);
    }
}

}  // namespace
