/*
 * Turns a recorder's samples into VCD text in two passes. Declare first writes the header and
 * returns a table with one entry per axis and signal, and its order fixes both the identifiers and
 * the slots of the last values. RecordVcd then walks the samples from the oldest, reads each value
 * through the table and appends those that differ from the slot. The header must come first, as
 * the value lines name signals by identifier alone.
 */
#include "record_vcd.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kynsim::world {

namespace {

// A letter's place is both the axis' bit in the mask and its index in the sample's arrays.
constexpr std::string_view kLetters = "XYZTUVRSWK";

// The signals of one axis, in the order of the CSV's columns.
struct Signal {
    const char* name;
    bool wire;  // a one-bit flag, else a 32-bit integer
    uint32_t (*value)(const KynSimSample& sample, size_t axis);
};

// The cast keeps the two's complement bits, so -1 is later written as 32 ones.
uint32_t Motor(const KynSimSample& s, size_t axis) { return static_cast<uint32_t>(s.motor[axis]); }
uint32_t Encoder(const KynSimSample& s, size_t axis) {
    return static_cast<uint32_t>(s.encoder[axis]);
}
uint32_t Velocity(const KynSimSample& s, size_t axis) {
    return static_cast<uint32_t>(s.velocity[axis]);
}
uint32_t Done(const KynSimSample& s, size_t axis) { return (s.done >> axis) & 1u; }
uint32_t Limit(const KynSimSample& s, size_t axis) { return (s.limit >> axis) & 1u; }
uint32_t Slip(const KynSimSample& s, size_t axis) { return (s.slip >> axis) & 1u; }

constexpr std::array<Signal, 6> kSignals = {{{"motor", false, Motor},
                                             {"encoder", false, Encoder},
                                             {"velocity", false, Velocity},
                                             {"done", true, Done},
                                             {"limit", true, Limit},
                                             {"slip", true, Slip}}};

// VCD identifiers: short words of the printable characters ! to ~.
std::string Identifier(size_t number) {
    std::string id;
    do {
        id += static_cast<char>('!' + number % 94);
        number /= 94;
    } while (number != 0);
    return id;
}

void AppendValue(std::string& out, bool wire, uint32_t value, const std::string& id) {
    if (wire) {
        out += value != 0 ? '1' : '0';
    } else {
        out += 'b';
        // Leading zeros are dropped, but bit 0 is always written: 5 becomes b101 and 0 becomes b0.
        bool leading = true;
        for (int bit = 31; bit >= 0; --bit) {
            const bool one = ((value >> bit) & 1u) != 0;
            if (one) leading = false;
            if (!leading || bit == 0) out += one ? '1' : '0';
        }
        out += ' ';
    }
    out += id;
    out += '\n';
}

struct Variable {
    size_t axis;
    // Points into kSignals, which outlives every table.
    const Signal* signal;
    std::string id;
};

std::vector<Variable> Declare(uint32_t mask, std::string& out) {
    std::vector<Variable> variables;
    out += "$version kynvarlex-sim record $end\n$timescale 1 us $end\n$scope module card $end\n";
    for (size_t axis = 0; axis < kLetters.size(); ++axis) {
        if (((mask >> axis) & 1u) == 0) continue;
        out += "$scope module ";
        out += kLetters[axis];
        out += " $end\n";
        for (const Signal& signal : kSignals) {
            // The size before the push is the new entry's index, so identifiers run without gaps
            // even when the mask skips axes.
            variables.push_back({axis, &signal, Identifier(variables.size())});
            out += signal.wire ? "$var wire 1 " : "$var integer 32 ";
            out += variables.back().id + " " + signal.name + " $end\n";
        }
        out += "$upscope $end\n";
    }
    out += "$upscope $end\n$enddefinitions $end\n";
    return variables;
}

}  // namespace

std::string RecordVcd(const Recorder& recorder) {
    std::string out;
    const std::vector<Variable> variables = Declare(recorder.Mask(), out);
    std::vector<uint32_t> last(variables.size());
    KynSimSample sample{};
    for (size_t i = 0; recorder.Sample(i, sample); ++i) {
        std::string changes;
        for (size_t v = 0; v < variables.size(); ++v) {
            const Variable& variable = variables[v];
            const uint32_t value = variable.signal->value(sample, variable.axis);
            // The slots start at zero, so the first sample skips this test; otherwise its zero
            // values would never be written.
            if (i > 0 && value == last[v]) continue;
            last[v] = value;
            AppendValue(changes, variable.signal->wire, value, variable.id);
        }
        // A sample without changes leaves out its time line too.
        if (i > 0 && changes.empty()) continue;
        out += '#' + std::to_string(sample.time_us) + '\n';
        out += i == 0 ? "$dumpvars\n" + changes + "$end\n" : changes;
    }
    return out;
}

}  // namespace kynsim::world
