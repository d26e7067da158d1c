// One axis of the virtual card: its settings as the command texts set them,
// its motion as a plan in time, where its position counter stands on the
// machine, and what the status replies report.
//
// The axis's motion is planned in counts of its position counter. The
// machine (its switches, index pulses and absolute encoder) is fixed: a
// preset moves the counter's frame against the machine, never the machine.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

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

// Home runs the search, HomeBackOff leaves a closed home switch first, and
// HomeReturn brakes past the edge found and comes back to it. LimitStop is
// the path's braking after a limit, which no limit interrupts again.
enum class MotionKind : uint8_t { Rest, Move, Jog, Stop, Home, HomeBackOff, HomeReturn, LimitStop };

// The axes of one linear move and this axis's share of the path: its
// position is its start plus ratio times the path's distance.
struct LinearPath {
    uint32_t axes = 0;  // 0: not in a linear move
    double ratio = 0;
    double start = 0;  // when the path sets off
    MotionLimits limits;
};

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
    // The last move or homing did not reach its end (a limit, a stop, the
    // kill): an ID given at rest then sets no done flag.
    bool cut_short = false;
    double home_position = 0;    // HM / HR: the position the axis takes at home
    int32_t home_direction = 1;  // HM +1, HR -1
    double home_target = 0;      // the index pulse the search looks for (machine position)
    LinearPath path;

    // The settings as motion uses them, no speed above the axis's top speed.
    MotionLimits Limits(double max_velocity) const noexcept;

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
    // Sets the position counter; a motion in progress carries on from there,
    // and the machine stays where it is.
    void Preset(double t, double position) noexcept;
    // The encoder's offset from the motor, set when a test writes the block.
    double encoder_offset = 0;

    // Where the axis is on the machine, in motor counts: the counter plus the
    // frame's offset plus the steps position hold made.
    double MachineAt(double t) const noexcept {
        return StateAt(t).position + frame_offset_ + CorrectionAt(t);
    }
    // The counter position at which the axis stands at machine position m,
    // with the hold's steps as they stand at t.
    double CounterFor(double machine, double t) const noexcept {
        return machine - frame_offset_ - CorrectionAt(t);
    }
    double FrameOffset() const noexcept { return frame_offset_; }
    // Sets the frame so that the axis stands at machine position m (a reset keeps the machine).
    void PlaceOnMachine(double t, double machine) noexcept {
        frame_offset_ = machine - StateAt(t).position - CorrectionAt(t);
        ++revision_;
    }
    // Keeps the counter within its 32 bits as the hardware counter wraps.
    void WrapCounter(double t) noexcept;

    // Position hold's own steps, in motor counts, which the counter does not
    // show: a plan of its own, at rest but while it corrects.
    double CorrectionAt(double t) const noexcept {
        return t >= correction_.EndTime() ? correction_.EndPosition() : correction_.At(t).position;
    }
    const Plan& Correction() const noexcept { return correction_; }
    void StartCorrection(const Plan& plan) noexcept {
        correction_ = plan;
        ++revision_;
    }

    // The text of the command that started the motion, for the log.
    void SetMotionText(std::string_view text) noexcept;
    std::string_view MotionText() const noexcept { return {motion_text_.data(), text_length_}; }

    // At the plan's end: rest on a whole count. True when the axis had not
    // settled yet, so the caller fires its notification once.
    bool Settle() noexcept;
    bool Settled() const noexcept { return settled_; }

    // Counts the changes of the motion, the frame and the hold's steps, so that what is
    // derived from them is found again only after one.
    uint32_t Revision() const noexcept { return revision_; }

private:
    Plan plan_ = Plan::AtRest(0, 0);
    Plan correction_ = Plan::AtRest(0, 0);
    double frame_offset_ = 0;
    std::array<char, 48> motion_text_{};
    size_t text_length_ = 0;
    MotionKind kind_ = MotionKind::Rest;
    int32_t direction_ = 1;
    bool settled_ = true;
    uint32_t revision_ = 0;
};

}  // namespace kynsim::ctrl
