#include "channel/reply.h"

#include <cstring>

namespace kyn {

ReplyText::ReplyText(const char* area) noexcept : begin_(area), size_(strnlen(area, kReplySize)) {}

namespace {

constexpr bool IsSpace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr int HexDigitValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr bool IsDecimalDigit(char c) noexcept { return c >= '0' && c <= '9'; }

}  // namespace

void ReplyScanner::SkipSpace() noexcept {
    while (at_ < end_ && IsSpace(*at_)) ++at_;
}

int ReplyScanner::ReadSign() noexcept {
    if (at_ < end_ && (*at_ == '+' || *at_ == '-')) return *at_++ == '-' ? -1 : 1;
    return 1;
}

bool ReplyScanner::Decimal(int32_t& value) noexcept {
    SkipSpace();
    const char* const start = at_;
    const int sign = ReadSign();
    if (at_ >= end_ || !IsDecimalDigit(*at_)) {
        at_ = start;
        return false;
    }
    // Accumulate the magnitude, stopping at one past INT32_MAX + 1.
    constexpr int64_t kCeiling = int64_t{INT32_MAX} + 2;
    int64_t magnitude = 0;
    for (; at_ < end_ && IsDecimalDigit(*at_); ++at_) {
        if (magnitude < kCeiling) magnitude = magnitude * 10 + (*at_ - '0');
    }
    const int64_t signed_value = sign * magnitude;
    value = signed_value > INT32_MAX   ? INT32_MAX
            : signed_value < INT32_MIN ? INT32_MIN
                                       : static_cast<int32_t>(signed_value);
    return true;
}

bool ReplyScanner::Hex(uint32_t& value) noexcept {
    SkipSpace();
    const char* const start = at_;
    const int sign = ReadSign();
    if (end_ - at_ >= 3 && at_[0] == '0' && (at_[1] == 'x' || at_[1] == 'X') &&
        HexDigitValue(at_[2]) >= 0) {
        at_ += 2;
    }
    if (at_ >= end_ || HexDigitValue(*at_) < 0) {
        at_ = start;
        return false;
    }
    uint64_t magnitude = 0;
    for (; at_ < end_ && HexDigitValue(*at_) >= 0; ++at_) {
        if (magnitude <= UINT32_MAX)
            magnitude = magnitude * 16 + static_cast<uint64_t>(HexDigitValue(*at_));
    }
    const uint32_t bounded = magnitude > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(magnitude);
    value = sign < 0 ? 0u - bounded : bounded;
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

}  // namespace kyn
