/*
 * Turns snapshots into the text of a value change dump. The header gives each signal an identifier
 * and a kind, wire or integer; a sample then formats its values in that same order and writes
 * those whose text differs from the last sample. Header has to run once before the first Sample,
 * which indexes the lists that Header fills.
 */
#include "record_vcd.h"

#include <optional>
#include <utility>

#include "axes.h"

namespace kynctl {

namespace {

constexpr const char* kIntegers[] = {"motor", "encoder", "velocity"};
constexpr const char* kWires[] = {"done", "limit",         "slip",
                                  "home", "limit_input_1", "limit_input_2"};
constexpr int kIoBits = 16;

// Writes the number in base 94 with the characters '!' to '~', lowest digit first, so identifiers
// are unique: 0 gives "!", 3 gives "$" and 94 gives "!" followed by a double quote.
std::string Identifier(size_t number) {
    std::string id;
    do {
        id += static_cast<char>('!' + number % 94);
        number /= 94;
    } while (number != 0);
    return id;
}

// Drops leading zeros but writes bit 0 in any case, so 5 gives "b101" and 0 gives "b0". Negative
// values go through uint32_t and show as two's complement: -1 gives 32 ones.
std::string Integer(const std::optional<int32_t>& value) {
    if (!value) return "bx";
    const auto bits = static_cast<uint32_t>(*value);
    std::string text = "b";
    bool leading = true;
    for (int bit = 31; bit >= 0; --bit) {
        const bool one = ((bits >> bit) & 1u) != 0;
        if (one) leading = false;
        if (!leading || bit == 0) text += one ? '1' : '0';
    }
    return text;
}

std::string Wire(bool value) { return value ? "1" : "0"; }

}  // namespace

VcdRecord::VcdRecord(std::vector<int> axes) : axes_(std::move(axes)) {}

std::string VcdRecord::Header() {
    std::string out =
        "$version kynctl record $end\n$timescale 1 us $end\n$scope module card $end\n";
    const auto declare = [&](bool wire, const std::string& name) {
        ids_.push_back(Identifier(ids_.size()));
        wires_.push_back(wire);
        out += (wire ? "$var wire 1 " : "$var integer 32 ") + ids_.back() + " " + name + " $end\n";
    };
    for (int index : axes_) {
        out += "$scope module ";
        out += kAxisLetters[static_cast<size_t>(index)];
        out += " $end\n";
        for (const char* name : kIntegers) declare(false, name);
        for (const char* name : kWires) declare(true, name);
        out += "$upscope $end\n";
    }
    for (int bit = 0; bit < kIoBits; ++bit) declare(true, "io" + std::to_string(bit));
    declare(false, "controller_flags");
    out += "$upscope $end\n$enddefinitions $end\n";
    return out;
}

// The order here must match the declarations in Header, since Sample pairs values with identifiers
// by position.
std::vector<std::string> VcdRecord::Values(const Snapshot& s, const Velocities& velocities) const {
    std::vector<std::string> values;
    for (int index : axes_) {
        const AxisReading& a = s.axes[static_cast<size_t>(index)];
        values.push_back(Integer(a.motor));
        values.push_back(Integer(a.encoder));
        values.push_back(Integer(velocities[static_cast<size_t>(index)]));
        for (bool flag : {a.done, a.limit, a.slip, a.home, a.limit_input_1, a.limit_input_2})
            values.push_back(Wire(flag));
    }
    for (int bit = 0; bit < kIoBits; ++bit)
        values.push_back(s.io_bits ? Wire(((*s.io_bits >> bit) & 1u) != 0) : "x");
    values.push_back(Integer(static_cast<int32_t>(s.controller_flags)));
    return values;
}

std::string VcdRecord::Sample(const Snapshot& snapshot, uint64_t time_us,
                              const Velocities& velocities) {
    const std::vector<std::string> values = Values(snapshot, velocities);
    std::string changes;
    for (size_t i = 0; i < values.size(); ++i) {
        // The first sample has no predecessor in last_ and is written in full.
        if (!first_ && values[i] == last_[i]) continue;
        // A binary value needs a space before its identifier ("b101 #"), while a wire's single
        // character joins it directly ("1$").
        changes += values[i] + (wires_[i] ? "" : " ") + ids_[i] + '\n';
    }
    last_ = values;
    // An unchanged sample leaves no trace in the dump, not even its time stamp.
    if (!first_ && changes.empty()) return {};
    const bool first = std::exchange(first_, false);
    const std::string stamp = '#' + std::to_string(time_us) + '\n';
    return first ? stamp + "$dumpvars\n" + changes + "$end\n" : stamp + changes;
}

}  // namespace kynctl
