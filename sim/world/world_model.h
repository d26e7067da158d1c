// The physics of the card's world, as the controller needs it: where an axis' switches are
// active, what its encoder counts, and the next instant at which the world changes an axis'
// motion (a limit that stops it, a home switch or index pulse found by homing, a switch that
// opens as homing backs off it, an encoder that strays past the slip tolerance). All of it is
// closed form over the axis' plan, so the controller finds each event at its exact instant.
// Switches, index pulses and absolute encoders are the machine's: positions here are machine
// positions (Axis::MachineAt), which no preset moves.
#pragma once

#include <cstdint>

#include "description.h"
#include "motion/axis.h"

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

enum class WorldEventKind : uint8_t { None, Limit, Home, BackedOff, Slip };

struct WorldEvent {
    double time = kForever;
    WorldEventKind kind = WorldEventKind::None;
    double position = 0;  // the counter position of the switch, index or edge
    bool forward = true;  // Limit: the forward switch
};

// The next event of the axis at or after from, or none.
WorldEvent NextWorldEvent(const Axis& axis, const world::AxisDescription& wiring,
                          double from) noexcept;

// What the encoder reads, and how far it is from where the card expects it (encoder counts).
double EncoderAt(const Axis& axis, const world::AxisDescription& wiring, double t) noexcept;
double EncoderDeviation(const Axis& axis, const world::AxisDescription& wiring, double t) noexcept;

// Where homing in direction sign ends on the switch (machine position), and whether an axis
// at machine position m must first back off the switch to find it.
double HomeSwitchEdge(const Axis& axis, const world::AxisDescription& wiring, int sign) noexcept;
bool MustBackOff(const Axis& axis, const world::AxisDescription& wiring, double machine) noexcept;
// The index pulse homing in direction sign finds from machine position m (machine position);
// at_or_beyond counts a pulse exactly at m. kForever without an index.
double IndexPulse(const world::AxisDescription& wiring, double machine, int sign,
                  bool at_or_beyond) noexcept;

// The level of each of the sixteen I/O bits: outputs as driven, inputs as wired.
uint32_t IoLevels(const world::IoDescription& wiring, uint32_t directions,
                  uint32_t outputs) noexcept;

}  // namespace kynsim::ctrl
