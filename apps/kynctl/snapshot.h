// One reading of the card's axes, flags, sensors and I/O bits, as status and
// record show it. A part the card does not answer stays empty, and the first
// failing call is kept so the command can still end with its exit code.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "session.h"

namespace kynctl {

struct AxisReading {
    std::optional<int32_t> motor, encoder;
    // The velocity setting (VL) as the card reads it back, not the axis' motion.
    std::optional<int32_t> velocity_setting;
    bool done = false, limit = false, slip = false;
    bool home = false;                                  // the home sensor as the library reports it
    bool limit_input_1 = false, limit_input_2 = false;  // the two limit sensor inputs
};

struct Snapshot {
    uint64_t time_us = 0;  // when the reading began, on the session's clock
    std::array<AxisReading, 10> axes{};
    uint32_t controller_flags = 0;
    std::optional<uint32_t> io_bits;
    std::error_code failure;  // the first call that failed, and what it read
    std::string failure_what;
};

struct SnapshotParts {
    bool velocities = true;
    bool sensors = true;
    bool io_bits = true;
};

// Reads the parts asked for; velocities only for the axes of mask (a query).
Snapshot ReadSnapshot(Session& card, uint32_t mask, SnapshotParts parts);

// The table of status: one row per axis of mask, then the I/O bits and the
// controller flags. Values not read show as "-".
std::string StatusTable(const Snapshot& snapshot, uint32_t mask);

// The same as one JSON object; values not read are null.
nlohmann::json StatusJson(const Snapshot& snapshot, uint32_t mask);

}  // namespace kynctl
