// The physics of the card's world, as the controller needs it: where an axis' switches are
// active, what its encoder counts, and the next instant at which the world changes an axis'
// motion (a limit that stops it, a home switch or index pulse that ends its homing). All of it
// is closed form over the axis' plan, so the controller finds each event at its exact instant.
#pragma once

#include <cstdint>

#include "axis.h"
#include "world/description.h"

namespace kynsim::ctrl {

struct SwitchLevels {
    bool forward_limit = false;  // at or beyond the forward limit switch
    bool reverse_limit = false;
    bool home = false;  // on the home switch
};

SwitchLevels SwitchesAt(const world::AxisDescription& wiring, double position) noexcept;

// Encoder counts per motor count that the encoder really gives (its mechanical ratio less
// the slip), and that the card expects from its encoder-ratio setting ("ER").
double EncoderCountsPerStep(const world::AxisDescription& wiring) noexcept;
double ExpectedCountsPerStep(const AxisSettings& settings) noexcept;

enum class WorldEventKind : uint8_t { None, Limit, Home };

struct WorldEvent {
    double time = kForever;
    WorldEventKind kind = WorldEventKind::None;
    double position = 0;  // where the axis is stopped
};

// The next event of the axis at or after from, or none.
WorldEvent NextWorldEvent(const Axis& axis, const world::AxisDescription& wiring,
                          double from) noexcept;

// The level of each of the sixteen I/O bits: outputs as driven, inputs as wired.
uint32_t IoLevels(const world::IoDescription& wiring, uint32_t directions,
                  uint32_t outputs) noexcept;

}  // namespace kynsim::ctrl
