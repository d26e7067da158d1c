#include "channel/text.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstring>

namespace kyn {

namespace {

// "00" "01" ... "99": two digits at a time.
constexpr auto kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

void PutPair(char* at, uint32_t pair) noexcept {
    std::memcpy(at, &kDigitPairs[size_t{pair} * 2], 2);
}

// value / 100 for every value below 43699: 5243 / 2^19 is 1/100 closely enough.
constexpr uint32_t Hundreds(uint32_t value) noexcept { return (value * 5243) >> 19; }
static_assert(Hundreds(9999) == 99 && Hundreds(9900) == 99 && Hundreds(9899) == 98);

// Exactly four digits of a value below 10000.
void PutFour(char* at, uint32_t value) noexcept {
    const uint32_t hundreds = Hundreds(value);
    PutPair(at, hundreds);
    PutPair(at + 2, value - hundreds * 100);
}

// A value below 10000 in the fewest digits.
char* WriteUpToFour(char* at, uint32_t value) noexcept {
    if (value < 10) {
        *at = static_cast<char>('0' + value);
        return at + 1;
    }
    if (value < 100) {
        PutPair(at, value);
        return at + 2;
    }
    const uint32_t hundreds = Hundreds(value);
    if (value < 1000) {
        *at = static_cast<char>('0' + hundreds);
        PutPair(at + 1, value - hundreds * 100);
        return at + 3;
    }
    PutPair(at, hundreds);
    PutPair(at + 2, value - hundreds * 100);
    return at + 4;
}

// The fewest digits, in groups of four from the right: the leading group
// decides how many digits there are, the others are written whole. No loop
// and no division but by constants.
char* WriteUnsigned(char* at, uint32_t value) noexcept {
    if (value < 10000) return WriteUpToFour(at, value);
    if (value < 100000000) {
        const uint32_t high = value / 10000;
        at = WriteUpToFour(at, high);
        PutFour(at, value - high * 10000);
        return at + 4;
    }
    const uint32_t top = value / 100000000;  // 1 to 42
    const uint32_t rest = value - top * 100000000;
    const uint32_t middle = rest / 10000;
    at = WriteUpToFour(at, top);
    PutFour(at, middle);
    PutFour(at + 4, rest - middle * 10000);
    return at + 8;
}

// Exactly six digits of a value below 10^6, leading zeros included.
char* WriteSixDigits(char* at, uint32_t value) noexcept {
    const uint32_t high = value / 10000;
    PutPair(at, high);
    PutFour(at + 2, value - high * 10000);
    return at + 6;
}

char* WriteHex(char* at, uint32_t value) noexcept {
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    const int count = (32 - std::countl_zero(value | 1u) + 3) / 4;
    char* const end = at + count;
    for (char* p = end; p > at; value >>= 4) *--p = kHexDigits[value & 0xF];
    return end;
}

// A 128-bit number as two halves, for the exact fixed point.
struct Wide {
    uint64_t high;
    uint64_t low;

    // The bits from `from` on, where they fit in 64 bits; from is 1 to 127.
    uint64_t ShiftedRight(int from) const noexcept {
        if (from >= 64) return high >> (from - 64);
        return (low >> from) | (high << (64 - from));
    }
    bool Bit(int index) const noexcept {
        return ((index >= 64 ? high >> (index - 64) : low >> index) & 1u) != 0;
    }
    // Any of the bits below count (0 to 127).
    bool AnyBelow(int count) const noexcept {
        if (count >= 64) {
            const int high_bits = count - 64;
            return low != 0 || (high_bits > 0 && (high << (64 - high_bits)) != 0);
        }
        return count > 0 && (low << (64 - count)) != 0;
    }
};

// mantissa * 10^6 exactly; mantissa has at most 53 bits.
Wide TimesOneMillion(uint64_t mantissa) noexcept {
    constexpr uint64_t kMillion = 1000000;
    const uint64_t upper = (mantissa >> 32) * kMillion;          // below 2^41
    const uint64_t lower = (mantissa & 0xFFFFFFFFu) * kMillion;  // below 2^52
    const uint64_t low = lower + (upper << 32);
    return {(upper >> 32) + (low < lower ? 1u : 0u), low};
}

// A double's magnitude in millionths, rounded as printf rounds in the default
// rounding mode: the exact binary value to nearest, halves to even. The value
// is mantissa / 2^shift with shift 22 or more (below 2^31).
uint64_t Millionths(uint64_t mantissa, int shift) noexcept {
    // mantissa * 10^6 is below 2^73: from shift 75 on it is below a quarter of
    // 2^shift, so the millionths are 0 and no half is possible.
    if (shift >= 75) return 0;
    const Wide scaled = TimesOneMillion(mantissa);
    uint64_t whole = scaled.ShiftedRight(shift);
    const bool half_or_more = scaled.Bit(shift - 1);
    const bool above_half = scaled.AnyBelow(shift - 1);
    if (half_or_more && (above_half || (whole & 1u) != 0)) ++whole;
    return whole;
}

}  // namespace

char* WriteDecimal(char* at, int32_t value) noexcept {
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) {
        *at++ = '-';
        magnitude = 0u - magnitude;
    }
    return WriteUnsigned(at, magnitude);
}

bool WriteFixed(char*& at, double value) noexcept {
    const auto bits = std::bit_cast<uint64_t>(value);
    const int exponent = static_cast<int>((bits >> 52) & 0x7FF);
    uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    // value = mantissa / 2^shift; subnormals have no hidden bit.
    int shift = 1074;
    if (exponent != 0) {
        mantissa |= uint64_t{1} << 52;
        shift = 1075 - exponent;
    }
    // Below 22 the value is 2^31 or more, or not finite.
    if (shift < 22) return false;
    const uint64_t millionths = Millionths(mantissa, shift);
    char* p = at;
    // As printf: the sign bit gives the minus, for -0.0 and tiny negatives too.
    if ((bits >> 63) != 0) *p++ = '-';
    p = WriteUnsigned(p, static_cast<uint32_t>(millionths / 1000000));
    *p++ = '.';
    at = WriteSixDigits(p, static_cast<uint32_t>(millionths % 1000000));
    return true;
}

CommandText::CommandText(std::string_view pattern, const TemplateArg* args,
                         size_t arg_count) noexcept
    : CommandText() {
    FormatTemplate(*this, pattern, args, arg_count);
}

CommandText& CommandText::Append(std::string_view literal) noexcept {
    const size_t room = kCapacity - size_;
    const size_t count = literal.size() < room ? literal.size() : room;
    std::memcpy(storage_ + size_, literal.data(), count);
    size_ += count;
    storage_[size_] = '\0';
    return *this;
}

CommandText& CommandText::AppendDecimal(int32_t value) noexcept {
    if (Room() >= kLongestDecimal) {
        Commit(WriteDecimal(Cursor(), value));
        return *this;
    }
    char digits[kLongestDecimal];
    const char* const end = WriteDecimal(digits, value);
    return Append(std::string_view(digits, static_cast<size_t>(end - digits)));
}

CommandText& CommandText::AppendHex(uint32_t value) noexcept {
    char digits[kLongestHex];
    const char* const end = WriteHex(digits, value);
    return Append(std::string_view(digits, static_cast<size_t>(end - digits)));
}

// Values of 2^31 and more never come from the library's own callers (the
// fractional jog stops at 2000); std::to_chars writes them exactly too.
CommandText& CommandText::AppendFixed(double value) noexcept {
    char digits[400];
    char* end = digits;
    if (!WriteFixed(end, value)) {
        const auto result =
            std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 6);
        if (result.ec != std::errc{}) return *this;
        end = result.ptr;
    }
    return Append(std::string_view(digits, static_cast<size_t>(end - digits)));
}

bool CommandText::PlaceAxisLetter(int32_t axis) noexcept {
    const char letter = AxisLetterOf(axis);
    if (letter == '\0' || size_ < 2) return false;
    storage_[1] = letter;
    return true;
}

bool AppendAxisValues(CommandText& text, uint32_t mask, const int32_t* values,
                      Range range) noexcept {
    constexpr size_t kLongestList = kAxisCount * kLongestDecimal + kAxisCount - 1;
    const uint32_t axes = mask & kAllAxesMask;
    if (text.Room() < kLongestList) {
        return AppendAxisFields(text, axes, [values, range](CommandText& t, int i) {
            if (!range.Contains(values[i])) return false;
            t.AppendDecimal(values[i]);
            return true;
        });
    }
    // Room for the longest list: written at one cursor without further checks,
    // walking the mask down bit by bit; the range test is one unsigned
    // comparison of the distance from its low end.
    const uint32_t span = static_cast<uint32_t>(range.high) - static_cast<uint32_t>(range.low);
    char* at = text.Cursor();
    for (uint32_t left = axes;; left >>= 1, ++values) {
        if ((left & 1u) != 0) {
            const int32_t value = *values;
            if (static_cast<uint32_t>(value) - static_cast<uint32_t>(range.low) > span) {
                text.Commit(at);
                return false;
            }
            at = WriteDecimal(at, value);
        }
        if ((left >> 1) == 0) break;
        *at++ = ',';
    }
    text.Commit(at);
    return true;
}

namespace {

using Kind = TemplateArg::Kind;

// Writes one conversion at a cursor that has room for it; returns the end.
char* PutArgAt(char* at, char conversion, const TemplateArg& arg) noexcept {
    switch (conversion) {
        case 'd':
            if (arg.kind == Kind::Integer) at = WriteDecimal(at, arg.integer);
            break;
        case 'X':
            if (arg.kind == Kind::Unsigned) at = WriteHex(at, arg.unsigned_value);
            if (arg.kind == Kind::Integer) at = WriteHex(at, static_cast<uint32_t>(arg.integer));
            break;
        case 'f':
            if (arg.kind == Kind::Real) WriteFixed(at, arg.real);
            break;
        case 'c':
            if (arg.kind == Kind::Letter) *at++ = arg.letter;
            break;
        default: break;
    }
    return at;
}

// Appends through the text's own checks, cutting off at the capacity.
struct CheckedSink {
    CommandText& text;
    void Put(char c) noexcept { text.Append(c); }
    void Decimal(int32_t v) noexcept { text.AppendDecimal(v); }
    void Hex(uint32_t v) noexcept { text.AppendHex(v); }
    void Fixed(double v) noexcept { text.AppendFixed(v); }
};

void PutArg(CheckedSink& sink, char conversion, const TemplateArg& arg) noexcept {
    switch (conversion) {
        case 'd':
            if (arg.kind == Kind::Integer) sink.Decimal(arg.integer);
            break;
        case 'X':
            if (arg.kind == Kind::Unsigned) sink.Hex(arg.unsigned_value);
            if (arg.kind == Kind::Integer) sink.Hex(static_cast<uint32_t>(arg.integer));
            break;
        case 'f':
            if (arg.kind == Kind::Real) sink.Fixed(arg.real);
            break;
        case 'c':
            if (arg.kind == Kind::Letter) sink.Put(arg.letter);
            break;
        default: break;
    }
}

// The literal characters go through as they are; a conversion's flags and
// length ("-", "l") are passed over to its letter. Both loops walk the
// template the same way: one at a cursor with room for everything, checked
// once beforehand and kept in a register, one through the text's own checks.
char* RunTemplateAt(char* at, std::string_view pattern, const TemplateArg* args,
                    size_t arg_count) noexcept {
    const char* p = pattern.data();
    const char* const end = p + pattern.size();
    size_t next_arg = 0;
    while (p < end) {
        const char c = *p++;
        if (c != '%') {
            *at++ = c;
            continue;
        }
        while (p < end && (*p == '-' || *p == 'l')) ++p;
        if (p == end) break;
        const char conversion = *p++;
        if (next_arg < arg_count) at = PutArgAt(at, conversion, args[next_arg++]);
    }
    return at;
}

void RunTemplateChecked(CheckedSink& sink, std::string_view pattern, const TemplateArg* args,
                        size_t arg_count) noexcept {
    const char* p = pattern.data();
    const char* const end = p + pattern.size();
    size_t next_arg = 0;
    while (p < end) {
        const char c = *p++;
        if (c != '%') {
            sink.Put(c);
            continue;
        }
        while (p < end && (*p == '-' || *p == 'l')) ++p;
        if (p == end) return;
        const char conversion = *p++;
        if (next_arg < arg_count) PutArg(sink, conversion, args[next_arg++]);
    }
}

// A real argument of 2^31 or more, or not finite, goes the checked way, as
// its fallback has no bound of its own.
bool FitsAtCursor(const CommandText& text, std::string_view pattern, const TemplateArg* args,
                  size_t arg_count) noexcept {
    if (text.Room() < pattern.size() + arg_count * kLongestFixed) return false;
    for (size_t i = 0; i < arg_count; ++i) {
        if (args[i].kind != Kind::Real) continue;
        if (!(args[i].real > -2147483648.0 && args[i].real < 2147483648.0)) return false;
    }
    return true;
}

}  // namespace

void FormatTemplate(CommandText& text, std::string_view pattern, const TemplateArg* args,
                    size_t arg_count) noexcept {
    if (FitsAtCursor(text, pattern, args, arg_count)) {
        text.Commit(RunTemplateAt(text.Cursor(), pattern, args, arg_count));
        return;
    }
    CheckedSink sink{text};
    RunTemplateChecked(sink, pattern, args, arg_count);
}

}  // namespace kyn
