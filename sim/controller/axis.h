// One axis of the virtual card: its settings as the command texts set them,
// its motion as a plan in time, and what the status replies report.
//
// The settings for the switches, the encoder, position hold and the outputs
// are kept here for the models that use them; in this card the encoder counts
// with the motor and no switch is ever active.
#pragma once

#include <cstdint>

#include "profile.h"

namespace kynsim::ctrl {

inline constexpr int kAxisCount = 10;
inline constexpr char kAxisLetters[kAxisCount + 1] = "XYZTUVRSWK";

// The letter's axis index, or -1.
int AxisIndexOf(char letter) noexcept;

struct AxisSettings {
    int32_t velocity = 25000;       // counts/s
    int32_t base_velocity = 0;      // counts/s
    int32_t acceleration = 100000;  // counts/s^2, the ramp's peak
    RampShape ramp{RampKind::Linear, 0};
    int32_t step_direction = 1;  // MP +1, MM -1

    // Limit and home inputs.
    bool overtravel_detect = false;  // LN / LF
    bool limits_active_high = true;  // LH / LL
    bool soft_limits = false;        // SL / SF
    bool home_when_closed = true;    // HL / HH
    bool home_on_encoder = false;    // HE / HS

    // Encoder and position hold.
    bool slip_detection = false;  // IS
    bool hold = false;            // HN / HF
    int32_t encoder_ratio[2] = {1, 1};
    int32_t slip_tolerance = 0;
    int32_t hold_dead_band = 0;
    int32_t hold_gain = 1;
    int32_t hold_velocity = 1000;

    // Auxiliary output.
    bool aux_output = false;  // AN / AF
    bool aux_automatic = false;
    int32_t aux_settle_ms = 0;
};

enum class MotionKind : uint8_t { Rest, Move, Jog, Stop, Home };

// A move loaded by MA, MR, MT or ML and started by GD.
struct PendingMove {
    bool loaded = false;
    bool relative = false;
    bool linear = false;
    double value = 0;
};

class Axis {
public:
    AxisSettings settings;
    PendingMove pending;
    bool notify_on_rest = false;  // ID: set the done flag when the axis next comes to rest
    double home_position = 0;     // HM / HR: the position the axis takes at home

    MotionLimits Limits() const noexcept;

    MotionState StateAt(double t) const noexcept { return plan_.At(t); }
    bool InMotion(double t) const noexcept { return t < plan_.EndTime(); }
    double RestTime() const noexcept { return plan_.EndTime(); }
    MotionKind Kind() const noexcept { return kind_; }
    const Plan& CurrentPlan() const noexcept { return plan_; }
    // +1 or -1: the direction of the current or last motion.
    int32_t Direction() const noexcept { return direction_; }
    // Where a relative move counts from: a move's target while it runs, else here.
    double MoveBase(double t) const noexcept;

    void Start(const Plan& plan, MotionKind kind) noexcept;
    // Stops dead at t (the kill): no ramp, no done notification.
    void Halt(double t) noexcept;
    // Sets the position counter; a motion in progress carries on from there.
    void Preset(double t, double position) noexcept;
    // The encoder's offset from the motor, set when a test writes the block.
    double encoder_offset = 0;

    // At the plan's end: rest on a whole count. True when the axis had not
    // settled yet, so the caller fires its notification once.
    bool Settle() noexcept;
    bool Settled() const noexcept { return settled_; }

private:
    Plan plan_ = Plan::AtRest(0, 0);
    MotionKind kind_ = MotionKind::Rest;
    int32_t direction_ = 1;
    bool settled_ = true;
};

}  // namespace kynsim::ctrl
