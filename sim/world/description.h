// What a virtual card is wired to: per axis its limit and home switches, its encoder's index
// and ratio, slip, top speed and absolute encoder; and how the sixteen I/O bits are wired.
// The defaults give a sensible ten-axis card a new user can drive at once. A description is
// set whole, through kynsim.h or from a card description file, and checked before it is set,
// so that a card never holds half of one.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "fault_scenario.h"
#include "kynsim.h"

namespace kynsim::world {

inline constexpr int kAxes = KYN_AXIS_COUNT;
inline constexpr int kIoBits = 16;

// The C structs of kynsim.h are the description's one layout: the file loader, the API and
// the controller's models all read these fields.
using AxisDescription = KynSimAxisDescription;
using IoDescription = KynSimIoDescription;

struct CardDescription {
    std::array<AxisDescription, kAxes> axes;
    IoDescription io;
    FaultScenario faults;  // none by default; only a description file sets them
};

// The description a new card starts with.
AxisDescription DefaultAxis() noexcept;
IoDescription DefaultIo() noexcept;
CardDescription DefaultCard() noexcept;

// Empty when the axis' description holds together, else why not, naming the field
// ("forward_limit must lie above reverse_limit").
std::string CheckAxis(const AxisDescription& axis);
std::string CheckIo(const IoDescription& io);

}  // namespace kynsim::world
