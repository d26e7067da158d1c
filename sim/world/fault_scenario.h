// A scenario of faults for a virtual card, from the [faults] table of its description file:
// the driver's latency and a window in which the card stops answering, and per axis switch
// bounce, switch hysteresis and encoder noise. Every draw is a hash of the seed and of what
// is drawn for (the request's number, the axis and the instant), never a stream of random
// numbers, so a scenario gives the same card behaviour whatever order the card is asked in,
// and two runs of one program on the virtual clock see the same faults.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "kynsim.h"

namespace kynsim::world {

struct AxisFaults {
    int32_t switch_bounces = 0;  // times a switch falls back to its old level after it changes
    int32_t bounce_us = 0;       // the time over which it bounces, after each change
    int32_t hysteresis = 0;      // counts a switch, once active, stays active beyond its edge
    int32_t encoder_noise = 0;   // counts: each encoder reading is off by up to this, either way
};

struct FaultScenario {
    uint32_t seed = 1;
    int32_t latency_us = 0;         // every request is answered this long after it is made
    int32_t latency_jitter_us = 0;  // and a drawn share of this longer
    int64_t freeze_at_us = 0;       // the card's clock at which the card stops answering
    int64_t freeze_us = 0;          // for this long (0: never)
    std::array<AxisFaults, KYN_AXIS_COUNT> axes{};

    bool Noisy() const noexcept;  // some axis' encoder is
    // Whether every request is answered at once: no latency and no freeze.
    bool Prompt() const noexcept {
        return latency_us == 0 && latency_jitter_us <= 0 && freeze_us <= 0;
    }
    // How long, in microseconds of the card's clock, the request numbered request takes.
    uint64_t LatencyUs(uint64_t request) const noexcept;
    // Whether the card answers nothing at now_us of its clock.
    bool FrozenAt(uint64_t now_us) const noexcept {
        return freeze_us > 0 && int64_t(now_us) >= freeze_at_us &&
               int64_t(now_us) - freeze_at_us < freeze_us;
    }
    // The offset of axis' encoder reading at the instant t (seconds): a whole number of counts
    // from -encoder_noise to encoder_noise, the same for the same instant.
    double EncoderNoise(int axis, double t) const noexcept;
    // Whether switch which (0 forward limit, 1 reverse limit, 2 home) of axis reads its old
    // level again elapsed seconds after its change numbered change: the 2 * switch_bounces
    // flips of a bounce fall at drawn instants within bounce_us of the change, the last one
    // back to the new level.
    bool ShowsOldLevel(int axis, int which, uint64_t change, double elapsed) const noexcept;
};

// Empty when the axis' faults hold together, else why not, naming the key.
std::string CheckAxisFaults(const AxisFaults& faults);

}  // namespace kynsim::world
