// Reading what the card wrote into a 128-byte reply area. The reply ends at its
// first NUL or at the end of the area, whichever comes first, so nothing here
// reads past byte 128 even when a driver leaves the area unterminated, and
// positions past the end of a short reply read as NUL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "channel/axes.h"
#include "kynvarlex.h"

namespace kyn {

inline constexpr size_t kReplySize = KYN_REPLY_SIZE;

// A reply area the library owns. It starts zeroed whole, so a driver that
// writes a short reply without its terminator is read only as far as it wrote,
// never into bytes left over from an earlier reply or from the stack.
struct ReplyArea {
    char bytes[kReplySize] = {};
    void Clear() noexcept { std::memset(bytes, 0, sizeof bytes); }
};

class ReplyText {
public:
    explicit ReplyText(const char* area) noexcept;

    // The character at position i, or NUL past the reply's end.
    char At(size_t i) const noexcept { return i < size_ ? begin_[i] : '\0'; }
    const char* Begin() const noexcept { return begin_; }
    const char* End() const noexcept { return begin_ + size_; }
    size_t Size() const noexcept { return size_; }

private:
    const char* begin_;
    size_t size_;
};

// A position in a reply, advanced by the scans below as the standard formatted
// scan would advance. Each returns false when its item does not match, and
// then leaves its output alone.
class ReplyScanner {
public:
    ReplyScanner(const char* begin, const char* end) noexcept : at_(begin), end_(end) {}
    explicit ReplyScanner(const ReplyText& reply) noexcept
        : ReplyScanner(reply.Begin(), reply.End()) {}

    // "%d" and "%ld": white space, an optional sign, decimal digits. A number
    // beyond 32 bits reads as the nearest of INT32_MIN and INT32_MAX.
    bool Decimal(int32_t& value) noexcept;
    // "%x": white space, an optional sign, an optional "0x", hexadecimal digits
    // in either case. A number beyond 32 bits keeps its low 32 bits ("123456789"
    // reads as 0x23456789); a minus sign negates modulo 2^32.
    bool Hex(uint32_t& value) noexcept;
    // "%c": any one character, white space included.
    bool Char(char& value) noexcept;
    // Moves past n characters (fewer if the reply ends first).
    void Skip(size_t n) noexcept;

private:
    const char* at_;
    const char* end_;
};

// The reply to "AMRV" and "AMRC": ten decimal numbers, each of the first nine
// followed by one separator character of any kind (a blank too), read from the
// start of a 128-byte area as "%ld%c%ld%c...%ld" reads them. The scan stops at
// the first item that does not match; values it did not reach are left as
// they were.
void ScanTenValues(const char* area, int32_t (&values)[kAxisCount]) noexcept;

}  // namespace kyn
