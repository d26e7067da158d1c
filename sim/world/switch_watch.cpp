#include "switch_watch.h"

#include <algorithm>
#include <cmath>

namespace kynsim::ctrl {

namespace {

bool HasSwitchFaults(const world::AxisFaults& faults) noexcept {
    return faults.hysteresis != 0 || faults.switch_bounces != 0;
}

}  // namespace

// A change of level at the first instant after the last reading that the axis reached the
// edge crossed (or now, for a preset that jumped past it).
void SwitchWatch::Follow(Switch& watched, bool now_active, double edge, const Axis& axis,
                         double from, double t) noexcept {
    if (now_active == watched.active) return;
    const double crossed = axis.CurrentPlan().FirstTimeAt(axis.CounterFor(edge, t), from);
    watched.active = now_active;
    watched.changed_at = crossed >= from && crossed <= t ? crossed : t;
    ++watched.changes;
}

SwitchLevels SwitchWatch::Read(int index, const Axis& axis, const world::AxisDescription& wiring,
                               const world::FaultScenario& faults, double t) noexcept {
    const double position = axis.MachineAt(t);  // the switches are the machine's
    const SwitchLevels ideal = SwitchesAt(wiring, position);
    const world::AxisFaults& own = faults.axes[static_cast<size_t>(index)];
    if (!HasSwitchFaults(own)) return ideal;
    Watched& watched = axes_[static_cast<size_t>(index)];
    auto& [forward, reverse, home] = watched.switches;
    if (!watched.started) {
        forward.active = ideal.forward_limit;
        reverse.active = ideal.reverse_limit;
        home.active = ideal.home;
        watched.started = true;
        watched.last = t;
        watched.last_position = position;
    }
    const double from = watched.last;
    const double h = own.hysteresis;
    const double half = wiring.home_width / 2.0;
    if (wiring.has_limits != 0) {
        Follow(forward, forward.active ? position >= wiring.forward_limit - h : ideal.forward_limit,
               forward.active ? wiring.forward_limit - h : wiring.forward_limit, axis, from, t);
        Follow(reverse, reverse.active ? position <= wiring.reverse_limit + h : ideal.reverse_limit,
               reverse.active ? wiring.reverse_limit + h : wiring.reverse_limit, axis, from, t);
    }
    if (wiring.has_home != 0) {
        // Leaving: out past the edge on the side the axis is now; entering: in at the edge on
        // the side it came from.
        const double reach = home.active ? half + h : half;
        const double side = home.active ? position : watched.last_position;
        Follow(home, std::abs(position - wiring.home) <= reach,
               side < wiring.home ? wiring.home - reach : wiring.home + reach, axis, from, t);
    }
    watched.last = std::max(watched.last, t);
    watched.last_position = position;
    // Which switch bounces is 0 for the forward limit, 1 the reverse one, 2 home.
    const auto read = [&](const Switch& s, int which) {
        return s.active != faults.ShowsOldLevel(index, which, s.changes, t - s.changed_at);
    };
    SwitchLevels levels;
    levels.forward_limit = wiring.has_limits != 0 && read(forward, 0);
    levels.reverse_limit = wiring.has_limits != 0 && read(reverse, 1);
    levels.home = wiring.has_home != 0 && read(home, 2);
    return levels;
}

}  // namespace kynsim::ctrl
