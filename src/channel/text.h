// Command texts: fixed storage, formatting with the card's number formats, and
// the axis letter put in place of a template's placeholder.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "channel/axes.h"

namespace kyn {

// The library's own texts are at most 128 characters; the storage holds that
// and the terminator, and appends past it are cut off rather than overrun.
class CommandText {
public:
    static constexpr size_t kCapacity = 128;

    CommandText() noexcept { storage_[0] = '\0'; }
    explicit CommandText(std::string_view literal) noexcept : CommandText() { Append(literal); }

    CommandText& Append(std::string_view literal) noexcept;
    CommandText& Append(char c) noexcept {
        if (size_ < kCapacity) {
            storage_[size_++] = c;
            storage_[size_] = '\0';
        }
        return *this;
    }
    // "%ld" and "%-d": plain signed decimal in the fewest digits. Written in
    // place when there is room for the longest number, the common case.
    CommandText& AppendDecimal(int32_t value) noexcept {
        if (kCapacity - size_ < kLongestDecimal) return AppendDecimalCut(value);
        size_ = static_cast<size_t>(
            std::to_chars(storage_ + size_, storage_ + kCapacity, value).ptr - storage_);
        storage_[size_] = '\0';
        return *this;
    }
    // "%X": upper-case hexadecimal in the fewest digits, no prefix.
    CommandText& AppendHex(uint32_t value) noexcept;
    // "%-f": fixed point with six decimals, whatever the process locale.
    CommandText& AppendFixed(double value) noexcept;

    // Overwrites the placeholder "X" of an "AX..." template with the axis
    // letter; false (text unchanged) when the axis has no letter.
    bool PlaceAxisLetter(int32_t axis) noexcept;

    const char* CStr() const noexcept { return storage_; }
    size_t Size() const noexcept { return size_; }
    std::string_view View() const noexcept { return {storage_, size_}; }

private:
    static constexpr size_t kLongestDecimal = 11;  // -2147483648
    CommandText& AppendDecimalCut(int32_t value) noexcept;

    char storage_[kCapacity + 1];
    size_t size_ = 0;
};

// The positional list of the multi-axis commands: one field per axis from X up
// to the highest axis of mask, "," between fields, an axis outside the mask
// leaving its field empty; mask 5 gives "<X>,,<Z>". append_field(text, index)
// writes the field of a masked axis, or returns false to stop the list there,
// and then so does this. Bits above the ten axes are ignored.
template <typename AppendField>
bool AppendAxisFields(CommandText& text, uint32_t mask, AppendField append_field) noexcept {
    const uint32_t axes = mask & kAllAxesMask;
    for (int index = 0; index < kAxisCount; ++index) {
        if (((axes >> index) & 1u) != 0 && !append_field(text, index)) return false;
        if ((axes >> (index + 1)) != 0) text.Append(',');
    }
    return true;
}

// The positional list of a multi-axis move: the decimal value of each axis
// of mask as its field. Values are checked against range in axis order as
// their fields are reached; the first one outside it stops the list there and
// gives false. Entries of axes outside the mask are never read.
bool AppendAxisValues(CommandText& text, uint32_t mask, const int32_t* values,
                      Range range) noexcept;

// One argument of a template; a family passes int32_t, uint32_t, double or char.
struct TemplateArg {
    enum class Kind { Integer, Unsigned, Real, Letter } kind;
    int32_t integer = 0;
    uint32_t unsigned_value = 0;
    double real = 0;
    char letter = 0;

    constexpr TemplateArg(int32_t v) noexcept : kind(Kind::Integer), integer(v) {}
    constexpr TemplateArg(uint32_t v) noexcept : kind(Kind::Unsigned), unsigned_value(v) {}
    constexpr TemplateArg(double v) noexcept : kind(Kind::Real), real(v) {}
    constexpr TemplateArg(char v) noexcept : kind(Kind::Letter), letter(v) {}
};

// Formats a template of the card's command language, "AXER%-d,%-d;", with the
// conversions "%ld", "%-d", "%X", "%-f" and "%c" taking args in order. A
// conversion without an argument, or an argument of another kind, is written
// as nothing: templates are the library's own constants.
void FormatTemplate(CommandText& text, std::string_view pattern, const TemplateArg* args,
                    size_t arg_count) noexcept;

template <typename... Args>
CommandText Format(std::string_view pattern, Args... args) noexcept {
    CommandText text;
    if constexpr (sizeof...(Args) == 0) {
        FormatTemplate(text, pattern, nullptr, 0);
    } else {
        const TemplateArg list[] = {TemplateArg(args)...};
        FormatTemplate(text, pattern, list, sizeof...(Args));
    }
    return text;
}

}  // namespace kyn
