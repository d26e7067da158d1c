// kynctl record --format vcd: the samples as a value change dump, which
// waveform viewers such as gtkwave open. Per axis the motor and encoder
// positions and the velocity (the motion's, as the CSV has it) as 32-bit integers, the done, limit
// and slip flags, the home sensor and the two limit sensor inputs as wires; the sixteen I/O bits as
// wires and the controller flags as an integer. A value the card did not answer is x. Each sample
// writes only what changed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "snapshot.h"

namespace kynctl {

class VcdRecord {
public:
    // Per axis X to K, the motion's velocity of a sample; empty where it cannot be told.
    using Velocities = std::array<std::optional<int32_t>, 10>;

    explicit VcdRecord(std::vector<int> axes);

    // The declarations, written once before the first sample.
    std::string Header();
    // The changes at time_us (microseconds from the start of the record).
    std::string Sample(const Snapshot& snapshot, uint64_t time_us, const Velocities& velocities);

private:
    // One value as the dump writes it: "b101", "1", "x", "bx".
    std::vector<std::string> Values(const Snapshot& snapshot, const Velocities& velocities) const;

    std::vector<int> axes_;
    std::vector<std::string> ids_;
    std::vector<bool> wires_;
    std::vector<std::string> last_;
    bool first_ = true;
};

}  // namespace kynctl
