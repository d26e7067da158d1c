#include "channel/reply.h"

#include <cstring>

namespace kyn {

ReplyText::ReplyText(const char* area) noexcept : begin_(area), size_(strnlen(area, kReplySize)) {}

namespace {

constexpr bool IsSpace(char c) noexcept {
    return c == ' ' || (c >= '\t' && c <= '\r');  // blank, \t \n \v \f \r
}

// 0 to 9 for a decimal digit, anything above 9 for every other character.
constexpr unsigned DecimalDigitOf(char c) noexcept {
    return static_cast<unsigned>(static_cast<unsigned char>(c)) - '0';
}

// 0 to 15 for a hexadecimal digit in either case, 16 for every other character.
constexpr unsigned HexDigitOf(char c) noexcept {
    const unsigned decimal = DecimalDigitOf(c);
    if (decimal <= 9) return decimal;
    const unsigned letter = (static_cast<unsigned>(static_cast<unsigned char>(c)) | 0x20u) - 'a';
    return letter <= 5 ? letter + 10 : 16;
}

// The scans work on a local cursor and store it back once, so that the digit
// loops keep it in a register.
const char* SkipSpace(const char* at, const char* end) noexcept {
    while (at < end && IsSpace(*at)) ++at;
    return at;
}

// Moves past an optional sign; true when it was a minus.
bool ReadMinus(const char*& at, const char* end) noexcept {
    if (at == end || (*at != '+' && *at != '-')) return false;
    return *at++ == '-';
}

}  // namespace

bool ReplyScanner::Decimal(int32_t& value) noexcept {
    const char* at = SkipSpace(at_, end_);
    const char* const end = end_;
    const bool negative = ReadMinus(at, end);
    if (at == end || DecimalDigitOf(*at) > 9) return false;
    // The magnitude stops growing once it is past INT32_MAX + 1, so that the
    // clamp below sees it beyond range however many digits follow.
    constexpr uint64_t kCeiling = uint64_t{INT32_MAX} + 2;
    uint64_t magnitude = 0;
    for (unsigned digit; at < end && (digit = DecimalDigitOf(*at)) <= 9; ++at) {
        if (magnitude < kCeiling) magnitude = magnitude * 10 + digit;
    }
    at_ = at;
    if (negative) {
        value = magnitude > uint64_t{INT32_MAX} ? INT32_MIN : -static_cast<int32_t>(magnitude);
    } else {
        value = magnitude > uint64_t{INT32_MAX} ? INT32_MAX : static_cast<int32_t>(magnitude);
    }
    return true;
}

bool ReplyScanner::Hex(uint32_t& value) noexcept {
    const char* at = SkipSpace(at_, end_);
    const char* const end = end_;
    const bool negative = ReadMinus(at, end);
    if (end - at >= 3 && at[0] == '0' && (at[1] | 0x20) == 'x' && HexDigitOf(at[2]) < 16) at += 2;
    if (at == end || HexDigitOf(*at) > 15) return false;
    // Unsigned arithmetic wraps, so a longer number keeps its low 32 bits.
    uint32_t number = 0;
    for (unsigned digit; at < end && (digit = HexDigitOf(*at)) < 16; ++at)
        number = number * 16 + digit;
    at_ = at;
    value = negative ? 0u - number : number;
    return true;
}

bool ReplyScanner::Char(char& value) noexcept {
    if (at_ >= end_) return false;
    value = *at_++;
    return true;
}

void ReplyScanner::Skip(size_t n) noexcept {
    const size_t left = static_cast<size_t>(end_ - at_);
    at_ += n < left ? n : left;
}

void ScanTenValues(const char* area, int32_t (&values)[kAxisCount]) noexcept {
    ReplyScanner scan{ReplyText(area)};
    for (int i = 0; i < kAxisCount; ++i) {
        char separator = 0;
        if (i > 0 && !scan.Char(separator)) return;
        if (!scan.Decimal(values[i])) return;
    }
}

}  // namespace kyn
