#include "channel/text.h"

#include <charconv>
#include <cstring>

namespace kyn {

CommandText& CommandText::Append(std::string_view literal) noexcept {
    const size_t room = kCapacity - size_;
    const size_t count = literal.size() < room ? literal.size() : room;
    std::memcpy(storage_ + size_, literal.data(), count);
    size_ += count;
    storage_[size_] = '\0';
    return *this;
}

CommandText& CommandText::AppendDecimalCut(int32_t value) noexcept {
    char digits[12];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    return Append(std::string_view(digits, static_cast<size_t>(result.ptr - digits)));
}

CommandText& CommandText::AppendHex(uint32_t value) noexcept {
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    char digits[8];
    size_t count = 0;
    do {
        digits[7 - count++] = kHexDigits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    return Append(std::string_view(digits + 8 - count, count));
}

// std::to_chars is exact, rounds as printf does and ignores the locale, so a
// process that set a decimal comma still sends a point to the card.
CommandText& CommandText::AppendFixed(double value) noexcept {
    char digits[400];
    const auto result =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 6);
    if (result.ec != std::errc{}) return *this;
    return Append(std::string_view(digits, static_cast<size_t>(result.ptr - digits)));
}

bool CommandText::PlaceAxisLetter(int32_t axis) noexcept {
    const char letter = AxisLetterOf(axis);
    if (letter == '\0' || size_ < 2) return false;
    storage_[1] = letter;
    return true;
}

bool AppendAxisValues(CommandText& text, uint32_t mask, const int32_t* values,
                      Range range) noexcept {
    return AppendAxisFields(text, mask, [values, range](CommandText& t, int i) {
        if (!range.Contains(values[i])) return false;
        t.AppendDecimal(values[i]);
        return true;
    });
}

namespace {

void AppendArg(CommandText& text, char conversion, const TemplateArg& arg) noexcept {
    using Kind = TemplateArg::Kind;
    switch (conversion) {
        case 'd':
            if (arg.kind == Kind::Integer) text.AppendDecimal(arg.integer);
            break;
        case 'X':
            if (arg.kind == Kind::Unsigned) text.AppendHex(arg.unsigned_value);
            if (arg.kind == Kind::Integer) text.AppendHex(static_cast<uint32_t>(arg.integer));
            break;
        case 'f':
            if (arg.kind == Kind::Real) text.AppendFixed(arg.real);
            break;
        case 'c':
            if (arg.kind == Kind::Letter) text.Append(arg.letter);
            break;
        default: break;
    }
}

// Skips the flags and length of a conversion ("-", "l") and returns the
// position of its conversion letter.
size_t ConversionLetterAt(std::string_view pattern, size_t at) noexcept {
    while (at < pattern.size() && (pattern[at] == '-' || pattern[at] == 'l')) ++at;
    return at;
}

}  // namespace

void FormatTemplate(CommandText& text, std::string_view pattern, const TemplateArg* args,
                    size_t arg_count) noexcept {
    size_t next_arg = 0;
    size_t literal_start = 0;
    for (size_t at = 0; at < pattern.size(); ++at) {
        if (pattern[at] != '%') continue;
        text.Append(pattern.substr(literal_start, at - literal_start));
        const size_t letter_at = ConversionLetterAt(pattern, at + 1);
        if (letter_at >= pattern.size()) return;
        if (next_arg < arg_count) AppendArg(text, pattern[letter_at], args[next_arg++]);
        at = letter_at;
        literal_start = at + 1;
    }
    if (literal_start < pattern.size()) text.Append(pattern.substr(literal_start));
}

}  // namespace kyn
