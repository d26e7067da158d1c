// The process-wide clock of the virtual card: real by default, or virtual,
// where a pause advances the time at once and nothing sleeps. The real clock
// may run scaled: card time then passes scale times as fast as real time, and
// a pause sleeps its length divided by the scale.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace kynsim {

class Clock {
public:
    void UseVirtual(bool on) noexcept { virtual_.store(on); }
    bool IsVirtual() const noexcept { return virtual_.load(); }
    // The real clock's speed from now on (1: real time); the time goes on
    // from where it is, without a jump.
    void SetScale(double scale) noexcept;
    double Scale() const noexcept { return scale_.load(); }
    // Inline, as Pause and PauseMicros: every request and every pause asks,
    // and on the virtual clock the answer is one load.
    uint64_t NowMicros() const noexcept {
        return IsVirtual() ? virtual_micros_.load() : RealMicros();
    }
    // The virtual clock's reading, for a caller that has asked IsVirtual.
    uint64_t VirtualMicros() const noexcept { return virtual_micros_.load(); }
    // Sets the virtual time back to 0.
    void Restart() noexcept { virtual_micros_.store(0); }
    // Sleeps for real, or advances the virtual time.
    void Pause(uint32_t ms) noexcept {
        if (IsVirtual()) {
            virtual_micros_.fetch_add(uint64_t{ms} * 1000);
            return;
        }
        SleepMs(ms);
    }
    // Advances the virtual time to at least micros (it never goes back).
    void AdvanceVirtualTo(uint64_t micros) noexcept;
    // Sleeps for real (scaled), or advances the virtual time: a request's latency.
    void PauseMicros(uint64_t us) noexcept {
        if (IsVirtual()) {
            virtual_micros_.fetch_add(us);
            return;
        }
        SleepMicros(us);
    }

private:
    using Steady = std::chrono::steady_clock;

    uint64_t RealMicros() const noexcept;
    // The real clock's pauses, scaled.
    void SleepMs(uint32_t ms) const noexcept;
    void SleepMicros(uint64_t us) const noexcept;

    std::atomic<bool> virtual_{false};
    std::atomic<uint64_t> virtual_micros_{0};
    std::atomic<double> scale_{1.0};
    // The real clock is card_anchor_ + (now - real_anchor_) * scale_.
    std::atomic<int64_t> real_anchor_ns_{Steady::now().time_since_epoch().count()};
    std::atomic<uint64_t> card_anchor_us_{0};
};

}  // namespace kynsim
