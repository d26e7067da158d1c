#include "snapshot.h"

#include <cstdio>

#include "axes.h"

namespace kynctl {

namespace {

bool Bit(uint32_t word, int index) { return ((word >> index) & 1u) != 0; }

void Note(Snapshot& s, KynResultCode result, const char* what) {
    if (result != KynSuccess && s.failure == KynSuccess) {
        s.failure = result;
        s.failure_what = what;
    }
}

void ReadPositions(KynHandle card, Snapshot& s) {
    std::array<int32_t, 20> pairs{};
    const KynResultCode result = GetPositionData(card, pairs.data());
    Note(s, result, "positions");
    if (result != KynSuccess) return;
    for (size_t i = 0; i < 10; ++i) {
        s.axes[i].motor = pairs[2 * i];
        s.axes[i].encoder = pairs[2 * i + 1];
    }
}

void ReadFlags(KynHandle card, Snapshot& s) {
    uint32_t done = 0, limit = 0, slip = 0;
    Note(s, GetAllKynDoneFlags(card, &done), "done flags");
    GetAllKynLimitFlags(card, &limit);  // returns the word itself, not a result
    Note(s, GetAllKynSlipFlags(card, &slip), "slip flags");
    Note(s, GetKynControllerFlags(card, &s.controller_flags), "controller flags");
    for (int i = 0; i < 10; ++i) {
        AxisReading& axis = s.axes[static_cast<size_t>(i)];
        axis.done = Bit(done, i);
        axis.limit = Bit(limit, i);
        axis.slip = Bit(slip, i);
    }
}

void ReadSensors(KynHandle card, Snapshot& s) {
    uint32_t limits = 0, homes = 0;
    Note(s, GetKynLimitSensors(card, &limits), "limit sensors");
    Note(s, GetKynHomeSensors(card, &homes), "home sensors");
    for (int i = 0; i < 10; ++i) {
        AxisReading& axis = s.axes[static_cast<size_t>(i)];
        axis.limit_input_1 = Bit(limits, i);
        axis.limit_input_2 = Bit(limits, 10 + i);
        axis.home = Bit(homes, i);
    }
}

void ReadVelocities(KynHandle card, uint32_t mask, Snapshot& s) {
    std::array<int32_t, 10> velocities{};
    const KynResultCode result = GetSelectedKynVelocities(card, mask, velocities.data());
    Note(s, result, "velocities");
    if (result != KynSuccess) return;
    for (int i = 0; i < 10; ++i)
        if (Bit(mask, i))
            s.axes[static_cast<size_t>(i)].velocity = velocities[static_cast<size_t>(i)];
}

void ReadIoBits(KynHandle card, Snapshot& s) {
    uint32_t bits = 0;
    const KynResultCode result = GetAllKynIOBits(card, &bits);
    Note(s, result, "I/O bits");
    if (result == KynSuccess) s.io_bits = bits;
}

std::string Number(const std::optional<int32_t>& value) {
    return value ? std::to_string(*value) : "-";
}

std::string Hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

nlohmann::json Optional(const std::optional<int32_t>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

Snapshot ReadSnapshot(const Session& card, uint32_t mask, SnapshotParts parts) {
    Snapshot s;
    s.time_us = card.Micros();
    KynHandle handle = card.Handle();
    ReadPositions(handle, s);
    ReadFlags(handle, s);
    if (parts.sensors) ReadSensors(handle, s);
    if (parts.velocities) ReadVelocities(handle, mask, s);
    if (parts.io_bits) ReadIoBits(handle, s);
    return s;
}

std::string StatusTable(const Snapshot& s, uint32_t mask) {
    std::string table =
        "axis       motor     encoder    velocity  done limit slip home lim1 lim2\n";
    for (int i = 0; i < 10; ++i) {
        if (!Bit(mask, i)) continue;
        const AxisReading& a = s.axes[static_cast<size_t>(i)];
        char row[128];
        std::snprintf(row, sizeof row, "%-4c %11s %11s %11s %5d %5d %4d %4d %4d %4d\n",
                      kAxisLetters[static_cast<size_t>(i)], Number(a.motor).c_str(),
                      Number(a.encoder).c_str(), Number(a.velocity).c_str(), a.done, a.limit,
                      a.slip, a.home, a.limit_input_1, a.limit_input_2);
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
        axes.push_back({{"axis", std::string(1, kAxisLetters[static_cast<size_t>(i)])},
                        {"motor", Optional(a.motor)},
                        {"encoder", Optional(a.encoder)},
                        {"velocity", Optional(a.velocity)},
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
