#include "world_model.h"

#include <algorithm>
#include <cmath>

namespace kynsim::ctrl {

SwitchLevels SwitchesAt(const world::AxisDescription& wiring, double position) noexcept {
    SwitchLevels levels;
    if (wiring.has_limits) {
        levels.forward_limit = position >= wiring.forward_limit;
        levels.reverse_limit = position <= wiring.reverse_limit;
    }
    if (wiring.has_home) {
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

namespace {

// When the motion first reaches position going the way of sign (+1 or -1): at once when it
// is already there or beyond and going that way, else the plan's first instant there.
double Reaching(const Axis& axis, double position, int sign, double from) noexcept {
    const MotionState now = axis.StateAt(from);
    if (sign * (now.position - position) >= 0) {
        // There or beyond: an event only while going further that way (or setting off so).
        const bool further = now.velocity != 0 ? sign * now.velocity > 0 : axis.Direction() == sign;
        return further ? from : kForever;
    }
    return axis.CurrentPlan().FirstTimeAt(position, from);
}

// A limit switch stops the axis when overtravel detection is on, and the same positions
// bound it as soft limits when those are on.
WorldEvent LimitEvent(const Axis& axis, const world::AxisDescription& wiring, double from) {
    WorldEvent event;
    if (!wiring.has_limits) return event;
    if (!axis.settings.overtravel_detect && !axis.settings.soft_limits) return event;
    const double forward = Reaching(axis, wiring.forward_limit, +1, from);
    const double reverse = Reaching(axis, wiring.reverse_limit, -1, from);
    if (forward <= reverse && forward < kForever) {
        event = {forward, WorldEventKind::Limit, static_cast<double>(wiring.forward_limit)};
    } else if (reverse < kForever) {
        event = {reverse, WorldEventKind::Limit, static_cast<double>(wiring.reverse_limit)};
    }
    return event;
}

// The edge of the home switch that homing looks for: where it closes (or, homing on the
// open switch, where it opens again) in the direction of travel.
double HomeSwitchEdge(const Axis& axis, const world::AxisDescription& wiring, int sign) {
    const double half = wiring.home_width / 2.0;
    const bool on_closing = axis.settings.home_when_closed;
    // Going forward the switch closes at home - half and opens past home + half.
    return sign > 0 ? (on_closing ? wiring.home - half : wiring.home + half)
                    : (on_closing ? wiring.home + half : wiring.home - half);
}

// The next index pulse beyond the encoder's count now, in the direction of travel, as a
// motor position.
double NextIndex(const Axis& axis, const world::AxisDescription& wiring, int sign, double from) {
    const double scale = EncoderCountsPerStep(wiring);
    if (wiring.index_pitch <= 0 || scale <= 0) return kForever;
    const double encoder = axis.StateAt(from).position * scale + axis.encoder_offset;
    const double pitch = wiring.index_pitch;
    const double steps = (encoder - wiring.index_offset) / pitch;
    const double k = sign > 0 ? std::floor(steps) + 1 : std::ceil(steps) - 1;
    const double index_encoder = wiring.index_offset + k * pitch;
    return (index_encoder - axis.encoder_offset) / scale;
}

WorldEvent HomeEvent(const Axis& axis, const world::AxisDescription& wiring, double from) {
    WorldEvent event;
    if (axis.Kind() != MotionKind::Home) return event;
    const int sign = axis.Direction();
    double target = kForever;
    if (axis.settings.home_on_encoder) {
        target = NextIndex(axis, wiring, sign, from);
        if (target == kForever) return event;
        event.time = axis.CurrentPlan().FirstTimeAt(target, from);
    } else {
        if (!wiring.has_home) return event;
        target = HomeSwitchEdge(axis, wiring, sign);
        const bool on = SwitchesAt(wiring, axis.StateAt(from).position).home;
        // Already on a closing switch: home is here.
        event.time = on && axis.settings.home_when_closed ? from : Reaching(axis, target, sign, from);
    }
    if (event.time < kForever) event = {event.time, WorldEventKind::Home, target};
    return event;
}

}  // namespace

WorldEvent NextWorldEvent(const Axis& axis, const world::AxisDescription& wiring,
                          double from) noexcept {
    if (!axis.InMotion(from)) return {};
    const WorldEvent limit = LimitEvent(axis, wiring, from);
    const WorldEvent home = HomeEvent(axis, wiring, from);
    return home.time < limit.time ? home : limit;
}

uint32_t IoLevels(const world::IoDescription& wiring, uint32_t directions,
                  uint32_t outputs) noexcept {
    uint32_t levels = outputs & directions;
    for (int bit = 0; bit < world::kIoBits; ++bit) {
        const uint32_t mask = 1u << bit;
        if (directions & mask) continue;  // an output reads as it is driven
        bool high = false;
        const int32_t source = wiring.loopback[bit];
        if (source >= 0) high = ((outputs & directions) >> source) & 1u;
        if (wiring.inputs_high & mask) high = true;
        if (wiring.inputs_low & mask) high = false;
        if (high) levels |= mask;
    }
    return levels;
}

}  // namespace kynsim::ctrl
