// The configuration exports as data. Almost every one of them tests an axis
// and a value or two in its own fixed order, picks one of at most two texts and
// sends it. A Setting holds exactly that for one export; ApplySetting runs it.
// Each family file (profile, encoder, limits, io) lists its entries at its top,
// one per export and named after it, and defines its exports below as one call
// of ApplySetting with that entry.
#pragma once

#include <cstdint>
#include <string_view>

#include "channel/axes.h"
#include "channel/result.h"
#include "kynvarlex.h"

namespace kyn::config {

inline constexpr int kMaxChecks = 3;
inline constexpr int kMaxValues = 2;

enum class CheckKind : uint8_t {
    End,          // no more checks
    Axis,         // the axis argument is exactly one axis bit, else InvalidAxis
    AllAxesForm,  // the axis argument 1023 takes the whole-controller texts and
                  // skips the checks after this one; any other value goes on
    Value,        // a value argument lies in its range, else the check's refusal
};

struct Check {
    CheckKind kind = CheckKind::End;
    uint8_t value = 0;      // Value: which value argument
    Range range{0, 0};      // Value: accepted values
    bool zero_too = false;  // Value: 0 is accepted beside the range
    ResultCode refusal = InvalidParameter;

    constexpr bool Accepts(int32_t v) const noexcept {
        return range.Contains(v) || (zero_too && v == 0);
    }
};

constexpr Check Axis() noexcept { return {.kind = CheckKind::Axis, .refusal = InvalidAxis}; }
constexpr Check AllAxesForm() noexcept { return {.kind = CheckKind::AllAxesForm}; }
constexpr Check Value(uint8_t index, Range range) noexcept {
    return {.kind = CheckKind::Value, .value = index, .range = range};
}
constexpr Check ValueOrZero(uint8_t index, Range range) noexcept {
    return {.kind = CheckKind::Value, .value = index, .range = range, .zero_too = true};
}
// On/off, level and polarity arguments: exactly 0 or 1.
constexpr Check Switch(uint8_t index) noexcept { return Value(index, ranges::kSwitch); }
// General-purpose I/O bit indices are refused with their own code.
constexpr Check BitIndex(uint8_t index) noexcept {
    return {.kind = CheckKind::Value,
            .value = index,
            .range = ranges::kIoBitIndex,
            .refusal = InvalidBit};
}

// The template sent: `text`, or `text_for_zero` when one is given and the
// picking value is 0. Per-axis templates begin "AX" and get the axis letter
// in place of the X after formatting.
struct Texts {
    std::string_view text;
    std::string_view text_for_zero = {};
};

struct Setting {
    Check checks[kMaxChecks] = {};  // in order; the first failing one decides
    Texts sends;                    // the per-axis texts, or the only ones
    Texts sends_all_axes = {};      // taken through an AllAxesForm check
    uint8_t picked_by = 0;          // the value argument that picks between the texts
};

// The arguments after the handle: the axis (where the export has one) and the
// values, which fill the template's conversions in order. Unused values stay 0.
struct SettingArgs {
    int32_t axis = 0;
    int32_t values[kMaxValues] = {};
};

// Runs the checks in order and returns the first refusal with nothing sent and
// no pause; otherwise formats the picked text, puts in the axis letter and
// returns the result of the send.
ResultCode ApplySetting(KynHandle handle, const Setting& setting, const SettingArgs& args) noexcept;

}  // namespace kyn::config
