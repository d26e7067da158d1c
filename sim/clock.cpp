/*
 * Keeps two unconnected time lines, real time since construction and a virtual counter, and each
 * call picks one by the current mode.
 */
#include "clock.h"

#include "platform/platform.h"

namespace kynsim {

uint64_t Clock::NowMicros() const noexcept {
    if (IsVirtual()) return virtual_micros_.load();
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
}

void Clock::Pause(uint32_t ms) noexcept {
    if (IsVirtual()) {
        // Widened before multiplying, as 32 bits would overflow above 4294967 ms.
        virtual_micros_.fetch_add(uint64_t{ms} * 1000);
    } else {
        kyn::os::PauseMs(ms);
    }
}

}  // namespace kynsim
