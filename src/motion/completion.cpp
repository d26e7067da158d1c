#include "motion/completion.h"

#include "channel/axes.h"
#include "channel/driver.h"
#include "channel/export.h"
#include "channel/transport.h"

namespace kyn::motion {

void ClearDoneFlagsFor(KynHandle handle, uint32_t mask) noexcept {
    ClearFlagWord(handle, Ioctl::ClearDoneFlags, mask);
}

ResultCode WaitForDone(KynHandle handle, uint32_t mask, int32_t timeout_ms) noexcept {
    // 64 bits, so spending the budget never overflows even from INT32_MIN.
    int64_t budget = timeout_ms;
    for (;;) {
        // A refused read delivers 0, which counts as bits missing.
        const uint32_t word = ReadFlagWord(handle, Ioctl::GetDoneFlags);
        if ((word & mask) == mask) return budget > 0 ? Success : Timeout;
        Pause(kDonePollMs);
        budget -= kDonePollMs;
        if (budget <= 0) return Timeout;
    }
}

}  // namespace kyn::motion

extern "C" KYN_EXPORT KynResultCode KYN_CALL KynWait(uint32_t ms) {
    // Taken unsigned, so a value negative as signed is above the hour too.
    if (ms > kyn::ranges::kLongestPauseMs) return kyn::InvalidParameter;
    kyn::Pause(ms);
    return kyn::Success;
}
