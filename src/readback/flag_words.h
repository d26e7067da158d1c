// The driver's four flag words as the readback family names them: which
// request reads each, which clears it, and whether its clear mask names axes.
// Shared by the flag readers and the composite status words.
#pragma once

#include <cstdint>

#include "channel/driver.h"
#include "kynvarlex.h"

namespace kyn::readback {

enum class FlagWord : uint8_t { Controller, Done, Limit, Slip };

struct FlagRequests {
    Ioctl read;
    Ioctl clear;
    bool clear_mask_names_axes;  // done, limit and slip: bits 0-9 are axes
};

// Indexed by FlagWord.
inline constexpr FlagRequests kFlagRequests[] = {
    {Ioctl::GetControllerFlags, Ioctl::ClearControllerFlags, false},
    {Ioctl::GetDoneFlags, Ioctl::ClearDoneFlags, true},
    {Ioctl::GetLimitFlags, Ioctl::ClearLimitFlags, true},
    {Ioctl::GetSlipFlags, Ioctl::ClearSlipFlags, true},
};

constexpr const FlagRequests& RequestsOf(FlagWord which) noexcept {
    return kFlagRequests[static_cast<uint8_t>(which)];
}

// The word as the driver delivers it, or 0 when the request fails.
inline uint32_t ReadFlags(KynHandle handle, FlagWord which) noexcept {
    return ReadFlagWord(handle, RequestsOf(which).read);
}

// axis is one of the ten axis bits.
constexpr bool HasAxisBit(uint32_t word, int32_t axis) noexcept {
    const auto bit = static_cast<uint32_t>(axis);
    return (word & bit) == bit;
}

}  // namespace kyn::readback
