// Completion tracking: the clear of the done flags that move and home commands
// make before they send, and the bounded poll of the done-flags word that
// their blocking forms wait with.
#pragma once

#include <cstdint>

#include "channel/result.h"
#include "kynvarlex.h"

namespace kyn::motion {

inline constexpr uint32_t kDonePollMs = 10;

// Clears the done flags of mask; the driver's answer is not looked at, and the
// caller carries on whatever it was.
void ClearDoneFlagsFor(KynHandle handle, uint32_t mask) noexcept;

// Reads the done-flags word until every bit of mask is set in one word
// (Success) or the budget is spent (Timeout), pausing 10 ms after each read
// that misses a bit. Only the pauses spend the budget. A budget of 0 or less
// makes exactly one read and always gives Timeout.
ResultCode WaitForDone(KynHandle handle, uint32_t mask, int32_t timeout_ms) noexcept;

}  // namespace kyn::motion
