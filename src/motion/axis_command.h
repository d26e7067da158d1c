// The one shape shared by the absolute and relative moves and the eight home
// commands: one axis, one position, a template ending in "ID", and the axis'
// done flag cleared just before the text goes out.
#pragma once

#include <cstdint>
#include <string_view>

#include "channel/result.h"
#include "kynvarlex.h"

namespace kyn::motion {

// Tests the axis (InvalidAxis), then the position (InvalidParameter); only
// then clears the axis' done flag, so a refused call leaves it alone. Sends
// pattern formatted with the position and the axis letter in place; the
// result is the send's.
ResultCode StartAxisCommand(KynHandle handle, int32_t axis, int32_t position,
                            std::string_view pattern) noexcept;

// The axis bit as the mask of its done flag; axis has passed IsSingleAxis.
constexpr uint32_t DoneMaskOf(int32_t axis) noexcept { return static_cast<uint32_t>(axis); }

}  // namespace kyn::motion
