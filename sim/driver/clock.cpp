/*
 * Works out the real clock's card time from two anchors and a scale, does its scaled sleeping, and
 * moves the virtual time forward.
 */
#include "clock.h"

#include <thread>

#include "platform/platform.h"

namespace kynsim {

namespace {

int64_t SteadyNanos() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

uint64_t Clock::RealMicros() const noexcept {
    // With the card anchor at 5000, 2,000,000 ns elapsed at scale 3 give 5000 + 6000 = 11000.
    // Scale 1 stays in integers, free of rounding.
    const int64_t elapsed_ns = SteadyNanos() - real_anchor_ns_.load();
    const double scale = scale_.load();
    const auto elapsed_us =
        scale == 1.0 ? static_cast<uint64_t>(elapsed_ns / 1000)
                     : static_cast<uint64_t>(static_cast<double>(elapsed_ns) * scale / 1000.0);
    return card_anchor_us_.load() + elapsed_us;
}

void Clock::SetScale(double scale) noexcept {
    // Refuses NaN as well as zero, by which the sleeps would divide.
    if (!(scale > 0.0)) return;
    // Read under the old scale, before the anchors move.
    const uint64_t now = RealMicros();
    card_anchor_us_.store(now);
    real_anchor_ns_.store(SteadyNanos());
    scale_.store(scale);
}

void Clock::SleepMs(uint32_t ms) const noexcept {
    const double scale = scale_.load();
    if (scale == 1.0) {
        kyn::os::PauseMs(ms);
        return;
    }
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms / scale));
}

void Clock::AdvanceVirtualTo(uint64_t micros) noexcept {
    uint64_t now = virtual_micros_.load();
    // A failed exchange reloads now, so the loop ends once another thread has reached micros.
    while (now < micros && !virtual_micros_.compare_exchange_weak(now, micros)) {}
}

void Clock::SleepMicros(uint64_t us) const noexcept {
    std::this_thread::sleep_for(
        std::chrono::duration<double, std::micro>(static_cast<double>(us) / scale_.load()));
}

}  // namespace kynsim
