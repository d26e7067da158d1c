// The process-wide clock of the virtual card: real by default, or virtual,
// where a pause advances the time at once and nothing sleeps.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace kynsim {

class Clock {
public:
    void UseVirtual(bool on) noexcept { virtual_.store(on); }
    bool IsVirtual() const noexcept { return virtual_.load(); }
    uint64_t NowMicros() const noexcept;
    // Sets the virtual time back to 0.
    void Restart() noexcept { virtual_micros_.store(0); }
    // Sleeps for real, or advances the virtual time.
    void Pause(uint32_t ms) noexcept;

private:
    std::atomic<bool> virtual_{false};
    std::atomic<uint64_t> virtual_micros_{0};
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace kynsim
