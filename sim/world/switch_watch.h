// The switch inputs as the card reads them when its scenario of faults gives an axis' switches
// hysteresis or bounce. Each switch keeps its level from one reading to the next: an active
// switch stays active until the axis is hysteresis counts back past its edge, and a change of
// level bounces (falls back and returns, switch_bounces times within bounce_us) from the exact
// instant the axis crossed the edge. The levels follow the axis from one reading of the inputs to
// the next; homing, limit stops and the limit flags go by the switches' described edges, as a card
// that latches the first edge does.
#pragma once

#include <array>
#include <cstdint>

#include "description.h"
#include "motion/axis.h"
#include "world_model.h"

namespace kynsim::ctrl {

class SwitchWatch {
public:
    // The levels of axis index's switches read at t (seconds, never before the last reading).
    // An axis whose switches have no faults reads them as described.
    SwitchLevels Read(int index, const Axis& axis, const world::AxisDescription& wiring,
                      const world::FaultScenario& faults, double t) noexcept;

private:
    static constexpr size_t kSwitches = 3;  // forward limit, reverse limit, home

    struct Switch {
        bool active = false;
        double changed_at = -kForever;
        uint64_t changes = 0;
    };
    struct Watched {
        bool started = false;
        double last = 0;           // the instant of the last reading
        double last_position = 0;  // and where the axis was then
        std::array<Switch, kSwitches> switches{};
    };

    static void Follow(Switch& watched, bool now_active, double edge, const Axis& axis, double from,
                       double t) noexcept;

    std::array<Watched, kAxisCount> axes_{};
};

}  // namespace kynsim::ctrl
