// Axis addressing and the argument rules every family checks against.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "kynvarlex.h"

namespace kyn {

// The public header's constants, so the library and its callers count alike.
inline constexpr int kAxisCount = KYN_AXIS_COUNT;
inline constexpr uint32_t kAllAxesMask = KYN_ALL_AXES;
inline constexpr int32_t kAllAxes = KYN_ALL_AXES;  // the all-axes argument of the ramp selectors
static_assert(kAllAxesMask == (uint32_t{1} << kAxisCount) - 1, "one mask bit per axis, from X up");

// Axis letters by index; the order is the card's, not the alphabet's.
inline constexpr char kAxisLetters[kAxisCount + 1] = "XYZTUVRSWK";
static_assert(kAxisLetters[kAxisCount - 1] != '\0', "one letter per axis");

// Index 0 to 9 of an axis bit, or -1 for anything but exactly one of the ten bits.
constexpr int AxisIndexOf(int32_t axis) noexcept {
    const auto bits = static_cast<uint32_t>(axis);
    if (bits == 0 || (bits & ~kAllAxesMask) != 0 || (bits & (bits - 1)) != 0) return -1;
    return std::countr_zero(bits);
}

constexpr bool IsSingleAxis(int32_t axis) noexcept { return AxisIndexOf(axis) >= 0; }

// The axis' letter, or 0 for anything IsSingleAxis refuses.
constexpr char AxisLetterOf(int32_t axis) noexcept {
    const int index = AxisIndexOf(axis);
    return index < 0 ? '\0' : kAxisLetters[index];
}

// An axis mask names 1 to KYN_ALL_AXES.
constexpr bool IsValidMask(uint32_t mask) noexcept { return mask >= 1 && mask <= kAllAxesMask; }

// The done-, limit- and slip-flag clears refuse 0 and the bits of the low half
// word above the axes (10 to 15); bits 16 to 31 are the driver's business and
// pass through.
inline constexpr uint32_t kClearMaskRefusedBits = 0xFFFFu & ~kAllAxesMask;
constexpr bool IsValidClearMask(uint32_t mask) noexcept {
    return mask != 0 && (mask & kClearMaskRefusedBits) == 0;
}

// Inclusive bounds of an argument read as signed 32-bit.
struct Range {
    int32_t low;
    int32_t high;
    constexpr bool Contains(int32_t value) const noexcept { return value >= low && value <= high; }
};

// The shared value ranges; a family names the one its argument must lie in.
namespace ranges {
inline constexpr Range kPosition{-2147483646, 2147483646};
inline constexpr Range kVelocity{1, 4000000};
inline constexpr Range kBaseVelocity{0, 4000000};
inline constexpr Range kJogVelocity{-4000000, 4000000};
inline constexpr Range kAcceleration{1, 8000000};
inline constexpr Range kRatio{1, 32000};
inline constexpr Range kTolerance{0, 32000};
inline constexpr Range kSettleTime{0, 1000};
inline constexpr Range kParabolicFactor{3, 10};  // or 0, which the selector tests itself
inline constexpr Range kSCurveFactor{1, 10};
inline constexpr Range kSwitch{0, 1};
inline constexpr Range kIoWord{0, 65535};
inline constexpr Range kIoBitIndex{0, 15};
inline constexpr Range kBulkBlock{1, 500000};
inline constexpr Range kBulkBuffer{1024, 500000};  // or 0, which the call tests itself
inline constexpr uint32_t kLongestPauseMs = 3600000;
inline constexpr double kFractionalJogLimit = 2000.0;
}  // namespace ranges

// -2000.0 to 2000.0; not-a-number fails both comparisons and is refused.
inline bool IsFractionalJogVelocity(double velocity) noexcept {
    return velocity >= -ranges::kFractionalJogLimit && velocity <= ranges::kFractionalJogLimit;
}

}  // namespace kyn
