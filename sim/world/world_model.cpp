#include "world_model.h"

#include <algorithm>
#include <cmath>

namespace kynsim::ctrl {

SwitchLevels SwitchesAt(const world::AxisDescription& wiring, double position) noexcept {
    SwitchLevels levels;
    if (wiring.has_limits != 0) {
        levels.forward_limit = position >= wiring.forward_limit;
        levels.reverse_limit = position <= wiring.reverse_limit;
    }
    if (wiring.has_home != 0) {
        levels.home = std::abs(position - wiring.home) <= wiring.home_width / 2.0;
    }
    return levels;
}

double EncoderCountsPerStep(const world::AxisDescription& wiring) noexcept {
    return static_cast<double>(wiring.encoder_ratio[0]) / wiring.encoder_ratio[1] *
           (1.0 - wiring.slip);
}

double ExpectedCountsPerStep(const AxisSettings& settings) noexcept {
    return static_cast<double>(settings.encoder_ratio[0]) / settings.encoder_ratio[1];
}

double EncoderAt(const Axis& axis, const world::AxisDescription& wiring, double t) noexcept {
    return (axis.StateAt(t).position + axis.CorrectionAt(t)) * EncoderCountsPerStep(wiring) +
           axis.encoder_offset;
}

// The encoder less what the card expects from the counter and its "ER" ratio: the counter
// times the difference of the two ratios, plus the hold's steps as the encoder counts them.
double EncoderDeviation(const Axis& axis, const world::AxisDescription& wiring, double t) noexcept {
    const double real = EncoderCountsPerStep(wiring);
    return axis.StateAt(t).position * (real - ExpectedCountsPerStep(axis.settings)) +
           axis.CorrectionAt(t) * real;
}

double HomeSwitchEdge(const Axis& axis, const world::AxisDescription& wiring, int sign) noexcept {
    const double half = wiring.home_width / 2.0;
    const bool on_closing = axis.settings.home_when_closed;
    // Going forward the switch closes at home - half and opens past home + half.
    return sign > 0 ? (on_closing ? wiring.home - half : wiring.home + half)
                    : (on_closing ? wiring.home + half : wiring.home - half);
}

// Homing on the closing edge from on the switch: the edge is behind the axis, so it leaves
// the switch first. Homing on the opening edge finds it ahead from anywhere on the switch.
bool MustBackOff(const Axis& axis, const world::AxisDescription& wiring, double machine) noexcept {
    return wiring.has_home != 0 && axis.settings.home_when_closed &&
           SwitchesAt(wiring, machine).home;
}

double IndexPulse(const world::AxisDescription& wiring, double machine, int sign,
                  bool at_or_beyond) noexcept {
    const double scale = EncoderCountsPerStep(wiring);
    if (wiring.index_pitch <= 0 || scale <= 0) return kForever;
    const double pitch = wiring.index_pitch;
    const double steps = (machine * scale - wiring.index_offset) / pitch;
    const double nearest = std::round(steps);
    double k = 0;
    if (at_or_beyond && std::abs(steps - nearest) * pitch <= 0.5 * scale) {
        k = nearest;  // on a pulse, within half a motor count
    } else {
        k = sign > 0 ? std::floor(steps) + 1 : std::ceil(steps) - 1;
    }
    return (wiring.index_offset + k * pitch) / scale;
}

namespace {

// When the motion first reaches position going the way of sign (+1 or -1): at once when it
// is already there or beyond and going that way, else the plan's first instant there.
double Reaching(const Axis& axis, double position, int sign, double from) noexcept {
    const MotionState now = axis.StateAt(from);
    if (sign * (now.position - position) >= 0) {
        // There or beyond: an event only while going further that way (or setting off so).
        const bool further = now.velocity != 0 ? sign * now.velocity > 0 : axis.Direction() == sign;
        if (further) return from;
        return kForever;
    }
    return axis.CurrentPlan().FirstTimeAt(position, from, sign);
}

// A limit switch stops the axis when overtravel detection is on, and the same positions
// bound it as soft limits when those are on. The braking a limit began is not stopped again.
WorldEvent LimitEvent(const Axis& axis, const world::AxisDescription& wiring, double from) {
    WorldEvent event;
    if (wiring.has_limits == 0 || axis.Kind() == MotionKind::LimitStop) return event;
    if (!axis.settings.overtravel_detect && !axis.settings.soft_limits) return event;
    const double forward_at = axis.CounterFor(wiring.forward_limit, from);
    const double reverse_at = axis.CounterFor(wiring.reverse_limit, from);
    const double forward = Reaching(axis, forward_at, +1, from);
    const double reverse = Reaching(axis, reverse_at, -1, from);
    if (forward <= reverse && forward < kForever) {
        event = {forward, WorldEventKind::Limit, forward_at, true};
    } else if (reverse < kForever) {
        event = {reverse, WorldEventKind::Limit, reverse_at, false};
    }
    return event;
}

// The search finds the edge (or the index pulse) ahead in its direction, crossed going that
// way; an edge behind the axis is never found, and the search runs on. Backing off ends as
// the switch opens, crossed the other way.
WorldEvent HomeEvent(const Axis& axis, const world::AxisDescription& wiring, double from) {
    WorldEvent event;
    const int sign = axis.home_direction;
    if (axis.Kind() == MotionKind::HomeBackOff) {
        const double edge = axis.CounterFor(HomeSwitchEdge(axis, wiring, sign), from);
        event = {axis.CurrentPlan().FirstTimeAt(edge, from, -sign), WorldEventKind::BackedOff,
                 edge};
    } else if (axis.Kind() == MotionKind::Home) {
        double machine = kForever;
        if (axis.settings.home_on_encoder) {
            machine = axis.home_target;
        } else if (wiring.has_home != 0) {
            machine = HomeSwitchEdge(axis, wiring, sign);
        }
        if (machine == kForever) return event;
        const double counter = axis.CounterFor(machine, from);
        event = {axis.CurrentPlan().FirstTimeAt(counter, from, sign), WorldEventKind::Home,
                 counter};
    }
    if (event.time == kForever) event.kind = WorldEventKind::None;
    return event;
}

// The instant the encoder strays past the slip tolerance: the deviation is linear in the
// counter while the axis moves, so it passes the tolerance at one of two counter positions.
// An encoder astray already has no such instant ahead: the check of each request finds it,
// as it finds one astray again after its flag was cleared.
WorldEvent SlipEvent(const Axis& axis, const world::AxisDescription& wiring, double from) {
    WorldEvent event;
    const AxisSettings& s = axis.settings;
    if (!s.slip_detection) return event;
    const double tolerance = s.slip_tolerance;
    // At (or within a hair of) the tolerance or past it: the crossing is behind, not ahead.
    if (std::abs(EncoderDeviation(axis, wiring, from)) >= tolerance - 1e-6) return event;
    const double slope = EncoderCountsPerStep(wiring) - ExpectedCountsPerStep(s);
    if (slope == 0) return event;
    const double held = axis.CorrectionAt(from) * EncoderCountsPerStep(wiring);
    const Plan& plan = axis.CurrentPlan();
    const double at = std::min(plan.FirstTimeAt((tolerance - held) / slope, from),
                               plan.FirstTimeAt((-tolerance - held) / slope, from));
    if (at < kForever) event = {at, WorldEventKind::Slip};
    return event;
}

}  // namespace

WorldEvent NextWorldEvent(const Axis& axis, const world::AxisDescription& wiring,
                          double from) noexcept {
    if (!axis.InMotion(from)) return {};
    WorldEvent next = LimitEvent(axis, wiring, from);
    const WorldEvent home = HomeEvent(axis, wiring, from);
    if (home.time < next.time) next = home;
    const WorldEvent slip = SlipEvent(axis, wiring, from);
    if (slip.time < next.time) next = slip;
    return next;
}

uint32_t IoLevels(const world::IoDescription& wiring, uint32_t directions,
                  uint32_t outputs) noexcept {
    uint32_t levels = outputs & directions;
    for (int bit = 0; bit < world::kIoBits; ++bit) {
        const uint32_t mask = 1u << bit;
        if ((directions & mask) != 0) continue;  // an output reads as it is driven
        bool high = false;
        const int32_t source = wiring.loopback[bit];
        if (source >= 0) high = (((outputs & directions) >> source) & 1u) != 0;
        if ((wiring.inputs_high & mask) != 0) high = true;
        if ((wiring.inputs_low & mask) != 0) high = false;
        if (high) levels |= mask;
    }
    return levels;
}

}  // namespace kynsim::ctrl
