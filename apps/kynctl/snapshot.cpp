/*
 * Reads the card call by call into one Snapshot and renders that as a text table or as JSON. The
 * read helpers fill their own fields and hand their errors to Note, which keeps the first one; a
 * failure does not stop the later reads. Both renderers pick rows by bit i of the mask for axis
 * index i, so rows follow the index order whatever order the axes were named in.
 */
#include "snapshot.h"

#include <cstdio>

#include "axes.h"

namespace kynctl {

namespace {

bool Bit(uint32_t word, int index) { return ((word >> index) & 1u) != 0; }

// Keeps the code and the name of one and the same call: a later failure changes neither, so the
// order of the reads decides which error is kept.
void Note(Snapshot& s, std::error_code failed, const char* what) {
    if (failed && !s.failure) {
        s.failure = failed;
        s.failure_what = what;
    }
}

void ReadPositions(kyn::Card& card, Snapshot& s) {
    std::error_code failed;
    const kyn::PerAxis<kyn::Position> positions = card.positions(failed);
    Note(s, failed, "positions");
    // The positions stay empty after a failure, which tells "not read" from a position of 0.
    if (failed) return;
    for (int i = 0; i < 10; ++i) {
        s.axes[static_cast<size_t>(i)].motor = positions[AxisAt(i)].motor;
        s.axes[static_cast<size_t>(i)].encoder = positions[AxisAt(i)].encoder;
    }
}

void ReadFlags(kyn::Card& card, Snapshot& s) {
    std::error_code failed;
    const kyn::Axes done = card.done_flags(failed);
    Note(s, failed, "done flags");
    // Read without an error code, unlike its neighbours, so there is nothing to pass to Note.
    const kyn::Axes limit = card.limit_flags();
    const kyn::Axes slip = card.slip_flags(failed);
    Note(s, failed, "slip flags");
    s.controller_flags = card.controller_flags(failed);
    Note(s, failed, "controller flags");
    for (int i = 0; i < 10; ++i) {
        AxisReading& axis = s.axes[static_cast<size_t>(i)];
        axis.done = done.contains(AxisAt(i));
        axis.limit = limit.contains(AxisAt(i));
        axis.slip = slip.contains(AxisAt(i));
    }
}

void ReadSensors(kyn::Card& card, Snapshot& s) {
    std::error_code failed;
    const uint32_t limits = card.limit_sensors(failed);
    Note(s, failed, "limit sensors");
    const kyn::Axes homes = card.home_sensors(failed);
    Note(s, failed, "home sensors");
    for (int i = 0; i < 10; ++i) {
        AxisReading& axis = s.axes[static_cast<size_t>(i)];
        // The word holds input 1 of the ten axes in bits 0 to 9 and input 2 in bits 10 to 19; axis
        // index 3 uses bits 3 and 13.
        axis.limit_input_1 = Bit(limits, i);
        axis.limit_input_2 = Bit(limits, 10 + i);
        axis.home = homes.contains(AxisAt(i));
    }
}

void ReadVelocities(kyn::Card& card, uint32_t mask, Snapshot& s) {
    std::error_code failed;
    // A mask that from_mask does not accept falls back to asking for all axes.
    const kyn::Masked<int32_t> velocities =
        card.velocities(kyn::Axes::from_mask(mask).value_or(kyn::Axes::all()), failed);
    Note(s, failed, "velocities");
    if (failed) return;
    for (int i = 0; i < 10; ++i)
        s.axes[static_cast<size_t>(i)].velocity_setting = velocities[AxisAt(i)];
}

void ReadIoBits(kyn::Card& card, Snapshot& s) {
    std::error_code failed;
    const uint16_t bits = card.io_bits(failed);
    Note(s, failed, "I/O bits");
    if (!failed) s.io_bits = bits;
}

int Digit(bool flag) { return flag ? 1 : 0; }

std::string Number(const std::optional<int32_t>& value) {
    return value ? std::to_string(*value) : "-";
}

// The width counts the digits after 0x: 42 with 4 digits gives "0x002A".
std::string Hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

nlohmann::json Optional(const std::optional<int32_t>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

// Positions and flags are read every time; parts switches only the rest. The snapshot is returned
// even when calls failed, so a caller has to look at its failure field.
Snapshot ReadSnapshot(Session& card, uint32_t mask, SnapshotParts parts) {
    Snapshot s;
    s.time_us = card.Micros();
    kyn::Card& handle = card.Card();
    ReadPositions(handle, s);
    ReadFlags(handle, s);
    if (parts.sensors) ReadSensors(handle, s);
    if (parts.velocities) ReadVelocities(handle, mask, s);
    if (parts.io_bits) ReadIoBits(handle, s);
    return s;
}

std::string StatusTable(const Snapshot& s, uint32_t mask) {
    std::string table =
        "axis       motor     encoder vel setting  done limit slip home lim1 lim2\n";
    for (int i = 0; i < 10; ++i) {
        if (!Bit(mask, i)) continue;
        const AxisReading& a = s.axes[static_cast<size_t>(i)];
        char row[128];
        // The widths repeat the heading's columns, so the two must change together. An int32_t
        // takes at most 11 characters ("-2147483648"), which keeps a row at 72 characters and a
        // newline, within the buffer.
        std::snprintf(row, sizeof row, "%-4c %11s %11s %11s %5d %5d %4d %4d %4d %4d\n",
                      kAxisLetters[static_cast<size_t>(i)], Number(a.motor).c_str(),
                      Number(a.encoder).c_str(), Number(a.velocity_setting).c_str(), Digit(a.done),
                      Digit(a.limit), Digit(a.slip), Digit(a.home), Digit(a.limit_input_1),
                      Digit(a.limit_input_2));
        table += row;
    }
    table += "I/O bits          " + (s.io_bits ? Hex(*s.io_bits, 4) : std::string("-")) + "\n";
    table += "controller flags  " + Hex(s.controller_flags, 8) + "\n";
    return table;
}

nlohmann::json StatusJson(const Snapshot& s, uint32_t mask) {
    nlohmann::json axes = nlohmann::json::array();
    for (int i = 0; i < 10; ++i) {
        if (!Bit(mask, i)) continue;
        const AxisReading& a = s.axes[static_cast<size_t>(i)];
        // nlohmann::json makes an object of a brace list whose elements are all pairs beginning
        // with a string, so a new entry must keep that shape.
        axes.push_back({{"axis", std::string(1, kAxisLetters[static_cast<size_t>(i)])},
                        {"motor", Optional(a.motor)},
                        {"encoder", Optional(a.encoder)},
                        {"velocity_setting", Optional(a.velocity_setting)},
                        {"done", a.done},
                        {"limit", a.limit},
                        {"slip", a.slip},
                        {"home", a.home},
                        {"limit_input_1", a.limit_input_1},
                        {"limit_input_2", a.limit_input_2}});
    }
    return {{"time_us", s.time_us},
            {"axes", axes},
            {"io_bits", s.io_bits ? nlohmann::json(*s.io_bits) : nlohmann::json(nullptr)},
            {"controller_flags", s.controller_flags}};
}

}  // namespace kynctl
