#include "fault_scenario.h"

#include <algorithm>
#include <cmath>

namespace kynsim::world {

namespace {

// splitmix64's finaliser: a good mix of every bit, so neighbouring keys give unrelated draws.
uint64_t Mix(uint64_t x) noexcept {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// What a draw is for, so that two kinds of draw never share a key.
enum class Draw : uint64_t { Latency = 1, Noise = 2, Bounce = 3 };

uint64_t DrawFor(uint32_t seed, Draw kind, uint64_t a, uint64_t b = 0, uint64_t c = 0) noexcept {
    uint64_t x = Mix(uint64_t{seed} ^ (static_cast<uint64_t>(kind) << 56));
    x = Mix(x ^ a);
    x = Mix(x ^ b);
    return Mix(x ^ c);
}

// A draw as a fraction in (0, 1].
double Fraction(uint64_t draw) noexcept {
    return static_cast<double>((draw >> 11) + 1) / 9007199254740992.0;  // 2^53
}

}  // namespace

bool FaultScenario::Noisy() const noexcept {
    return std::ranges::any_of(axes,
                               [](const AxisFaults& axis) { return axis.encoder_noise != 0; });
}

uint64_t FaultScenario::LatencyUs(uint64_t request) const noexcept {
    uint64_t latency = static_cast<uint64_t>(latency_us);
    if (latency_jitter_us > 0) {
        const uint64_t span = static_cast<uint64_t>(latency_jitter_us) + 1;
        latency += DrawFor(seed, Draw::Latency, request) % span;
    }
    return latency;
}

double FaultScenario::EncoderNoise(int axis, double t) const noexcept {
    const int32_t noise = axes[static_cast<size_t>(axis)].encoder_noise;
    if (noise == 0) return 0;
    // The same microsecond reads the same: a request, its record and its replies agree.
    const auto instant = static_cast<uint64_t>(std::llround(t * 1e6));
    const uint64_t span = 2 * static_cast<uint64_t>(noise) + 1;
    const uint64_t draw = DrawFor(seed, Draw::Noise, static_cast<uint64_t>(axis), instant) % span;
    return static_cast<double>(static_cast<int64_t>(draw) - noise);
}

bool FaultScenario::ShowsOldLevel(int axis, int which, uint64_t change,
                                  double elapsed) const noexcept {
    const AxisFaults& faults = axes[static_cast<size_t>(axis)];
    const double window = faults.bounce_us / 1e6;
    if (faults.switch_bounces == 0 || elapsed < 0 || elapsed >= window) return false;
    // 2n flips at the running sums of 2n + 1 drawn gaps, scaled to the window, so they fall
    // in order and the last comes before the window ends.
    const int flips = 2 * faults.switch_bounces;
    const uint64_t key = static_cast<uint64_t>(axis) * 3 + static_cast<uint64_t>(which);
    double gaps[2 * 100 + 1];
    double total = 0;
    for (int k = 0; k <= flips; ++k) {
        gaps[k] = Fraction(DrawFor(seed, Draw::Bounce, key, change, static_cast<uint64_t>(k)));
        total += gaps[k];
    }
    int passed = 0;
    double at = 0;
    for (int k = 0; k < flips; ++k) {
        at += gaps[k];
        if (at / total * window > elapsed) break;
        ++passed;
    }
    return passed % 2 == 1;
}

std::string CheckAxisFaults(const AxisFaults& faults) {
    if (faults.switch_bounces < 0 || faults.switch_bounces > 100)
        return "switch_bounces must be 0 to 100";
    if (faults.bounce_us < 0 || faults.bounce_us > 1000000) return "bounce_us must be 0 to 1000000";
    if ((faults.switch_bounces > 0) != (faults.bounce_us > 0))
        return "switch_bounces and bounce_us go together: both 0, or both above 0";
    if (faults.hysteresis < 0 || faults.hysteresis > 1000000)
        return "hysteresis must be 0 to 1000000";
    if (faults.encoder_noise < 0 || faults.encoder_noise > 100000)
        return "encoder_noise must be 0 to 100000";
    return {};
}

}  // namespace kynsim::world
