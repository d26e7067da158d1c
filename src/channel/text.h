// Command texts: fixed storage, formatting with the card's number formats, and
// the axis letter put in place of a template's placeholder.
//
// Every text is built where it is sent from: in the CommandText of the call,
// through a cursor that stays in registers while a template, a number or a
// list is written, and is stored back once. Nothing is copied on the way to
// the driver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "channel/axes.h"

namespace kyn {

// The longest number each conversion writes.
inline constexpr size_t kLongestDecimal = 11;  // -2147483648
inline constexpr size_t kLongestHex = 8;       // FFFFFFFF
inline constexpr size_t kLongestFixed = 18;    // -2147483647.999999, below 2^31 in magnitude

// Writes value in plain signed decimal from at on and returns the end; at
// least kLongestDecimal characters must be free there.
char* WriteDecimal(char* at, int32_t value) noexcept;

// Writes value as printf("%.6f") writes the same double in the default
// rounding mode, rounding the exact binary value to six decimals, halves to
// even, in integers, so the caller's fesetround changes nothing; a minus sign whenever the
// sign bit is set: -0.0 and -0.0000004 both give "-0.000000". Only for
// finite values below 2^31 in magnitude (at most kLongestFixed characters);
// false and nothing written for any other.
bool WriteFixed(char*& at, double value) noexcept;

// The library's own texts are at most 128 characters; the storage holds that
// and the terminator, and appends past it are cut off rather than overrun.
struct TemplateArg;

class CommandText {
public:
    static constexpr size_t kCapacity = 128;

    CommandText() noexcept { storage_[0] = '\0'; }
    explicit CommandText(std::string_view literal) noexcept : CommandText() { Append(literal); }
    // A template formatted with its arguments (see FormatTemplate).
    CommandText(std::string_view pattern, const TemplateArg* args, size_t arg_count) noexcept;
    // A text may not be copied by accident; it is built where it is used.
    CommandText(const CommandText&) = delete;
    CommandText& operator=(const CommandText&) = delete;

    CommandText& Append(std::string_view literal) noexcept;
    // A constant array of the library's own, its length known when compiled:
    // copied in place without a call.
    template <size_t N>
    CommandText& AppendConstant(const char (&constant)[N]) noexcept {
        constexpr size_t kLength = N - 1;  // without the terminator
        if (Room() < kLength) return Append(std::string_view(constant, kLength));
        std::memcpy(storage_ + size_, constant, kLength);
        size_ += kLength;
        storage_[size_] = '\0';
        return *this;
    }
    CommandText& Append(char c) noexcept {
        if (size_ < kCapacity) {
            storage_[size_++] = c;
            storage_[size_] = '\0';
        }
        return *this;
    }
    // "%ld" and "%-d": plain signed decimal in the fewest digits.
    CommandText& AppendDecimal(int32_t value) noexcept;
    // "%X": upper-case hexadecimal in the fewest digits, no prefix.
    CommandText& AppendHex(uint32_t value) noexcept;
    // "%-f": fixed point with six decimals as printf("%.6f") writes it,
    // whatever the process locale.
    CommandText& AppendFixed(double value) noexcept;

    // Overwrites the placeholder "X" of an "AX..." template with the axis
    // letter; false (text unchanged) when the axis has no letter.
    bool PlaceAxisLetter(int32_t axis) noexcept;

    // Empties the text, for a call that builds one of several texts in it.
    void Clear() noexcept {
        size_ = 0;
        storage_[0] = '\0';
    }

    const char* CStr() const noexcept { return storage_; }
    size_t Size() const noexcept { return size_; }
    std::string_view View() const noexcept { return {storage_, size_}; }

    // Where the next character goes and how many may still go there; a writer
    // that appended at the cursor hands back its end with Commit.
    char* Cursor() noexcept { return storage_ + size_; }
    size_t Room() const noexcept { return kCapacity - size_; }
    void Commit(const char* end) noexcept {
        size_ = static_cast<size_t>(end - storage_);
        storage_[size_] = '\0';
    }

private:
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
    enum class Kind : uint8_t { Integer, Unsigned, Real, Letter } kind;
    union {
        int32_t integer;
        uint32_t unsigned_value;
        double real;
        char letter;
    };

    constexpr TemplateArg(int32_t v) noexcept : kind(Kind::Integer), integer(v) {}
    constexpr TemplateArg(uint32_t v) noexcept : kind(Kind::Unsigned), unsigned_value(v) {}
    constexpr TemplateArg(double v) noexcept : kind(Kind::Real), real(v) {}
    constexpr TemplateArg(char v) noexcept : kind(Kind::Letter), letter(v) {}
};

// Formats a template of the card's command language, "AXER%-d,%-d;", with the
// conversions "%ld", "%-d", "%X", "%-f" and "%c" taking args in order, onto
// the end of text. A conversion without an argument, or an argument of another
// kind, is written as nothing: templates are the library's own constants.
void FormatTemplate(CommandText& text, std::string_view pattern, const TemplateArg* args,
                    size_t arg_count) noexcept;

// Appends a template formatted with its arguments to text.
template <typename... Args>
void FormatInto(CommandText& text, std::string_view pattern, Args... args) noexcept {
    if constexpr (sizeof...(Args) == 0) {
        FormatTemplate(text, pattern, nullptr, 0);
    } else {
        const TemplateArg list[] = {TemplateArg(args)...};
        FormatTemplate(text, pattern, list, sizeof...(Args));
    }
}

// The text of a template and its arguments, built in the caller's storage:
// the result is a prvalue, so it is never copied (CommandText cannot be).
template <typename... Args>
CommandText Format(std::string_view pattern, Args... args) noexcept {
    if constexpr (sizeof...(Args) == 0) {
        return CommandText(pattern, nullptr, 0);
    } else {
        const TemplateArg list[] = {TemplateArg(args)...};
        return CommandText(pattern, list, sizeof...(Args));
    }
}

}  // namespace kyn
