/*
 * Turns the TOML text of a card description into a CardDescription, or into one message about the
 * first problem met. ParseDescription starts from the built-in card and hands the parsed root to
 * ReadCard, which applies the defaults table to every axis before the single axis tables, then the
 * I/O wiring, then the faults. Readers return an empty optional on success and otherwise a fault
 * with position and key, which their callers pass straight up. They write into a working card as
 * they go, so a failed read may leave it half changed; only a complete one is copied out.
 */
#include "description_file.h"

#include <limits>
#include <optional>

#include "toml_file.h"

namespace kynsim::world {

namespace {

using Fault = TomlFault;

// No conversion takes place: a float such as 1.0 or a quoted number gives nothing, and the callers
// report the wrong type.
std::optional<int64_t> Integer(const toml::node& node) {
    if (const auto* value = node.as_integer()) return value->get();
    return std::nullopt;
}

// Reads an integer in [low, high] into out, or says why not.
std::optional<Fault> ReadWide(const toml::node& node, const std::string& key, int64_t low,
                              int64_t high, int64_t& out) {
    const std::optional<int64_t> value = Integer(node);
    if (!value) return Fault{node.source().begin, key, "expected an integer"};
    if (*value < low || *value > high) {
        return Fault{
            node.source().begin, key,
            "must be an integer from " + std::to_string(low) + " to " + std::to_string(high)};
    }
    out = *value;
    return std::nullopt;
}

// Reads through a 64-bit value so that the range is tested before narrowing: 4294967297 is refused
// rather than wrapped to 1. low and high must themselves fit in 32 bits, or the cast could change
// the number.
std::optional<Fault> ReadInteger(const toml::node& node, const std::string& key, int64_t low,
                                 int64_t high, int32_t& out) {
    int64_t wide = 0;
    if (auto fault = ReadWide(node, key, low, high, wide)) return fault;
    out = static_cast<int32_t>(wide);
    return std::nullopt;
}

constexpr int64_t kInt32Low = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32High = std::numeric_limits<int32_t>::max();

// One key of an axis table: how it is read into the description.
struct AxisKey {
    const char* name;
    std::optional<Fault> (*read)(const toml::node& node, const std::string& key,
                                 AxisDescription& axis);
};

// The field and its range are template arguments because the plain function pointer in AxisKey
// cannot carry them; each integer row of kAxisKeys names its own instance.
template <int32_t AxisDescription::*Field, int64_t Low, int64_t High>
std::optional<Fault> ReadField(const toml::node& node, const std::string& key,
                               AxisDescription& axis) {
    return ReadInteger(node, key, Low, High, axis.*Field);
}

// Takes a TOML boolean only, so 0 and 1 are refused in the file although the field stores them.
template <int32_t AxisDescription::*Field>
std::optional<Fault> ReadSwitch(const toml::node& node, const std::string& key,
                                AxisDescription& axis) {
    const auto* value = node.as_boolean();
    if (value == nullptr) return Fault{node.source().begin, key, "expected true or false"};
    axis.*Field = value->get() ? 1 : 0;
    return std::nullopt;
}

std::optional<Fault> ReadRatio(const toml::node& node, const std::string& key,
                               AxisDescription& axis) {
    const auto* terms = node.as_array();
    if (terms == nullptr || terms->size() != 2) {
        return Fault{node.source().begin, key, "expected two integers, as [1, 1]"};
    }
    for (size_t i = 0; i < 2; ++i) {
        if (auto fault = ReadInteger(*terms->get(i), key, 1, 32000, axis.encoder_ratio[i])) {
            return fault;
        }
    }
    return std::nullopt;
}

std::optional<Fault> ReadSlip(const toml::node& node, const std::string& key,
                              AxisDescription& axis) {
    std::optional<double> value;
    if (const auto* real = node.as_floating_point()) value = real->get();
    // An integer is accepted as well, so slip = 0 works without a decimal point; 1 converts to 1.0
    // and then fails the range.
    if (const std::optional<int64_t> whole = Integer(node)) value = static_cast<double>(*whole);
    if (!value) return Fault{node.source().begin, key, "expected a number"};
    if (!(*value >= 0.0 && *value <= 0.5)) {
        return Fault{node.source().begin, key, "must be a number from 0 to 0.5"};
    }
    axis.slip = *value;
    return std::nullopt;
}

// Ranges for single keys repeat those of CheckAxis so that a bad value is reported at its own
// place in the file; rules joining two fields wait for that check. index_offset stops at 999999,
// one below the largest pitch, and CheckAxis then holds it to the pitch in force.
constexpr AxisKey kAxisKeys[] = {
    {"has_limits", ReadSwitch<&AxisDescription::has_limits>},
    {"reverse_limit", ReadField<&AxisDescription::reverse_limit, kInt32Low, kInt32High>},
    {"forward_limit", ReadField<&AxisDescription::forward_limit, kInt32Low, kInt32High>},
    {"has_home", ReadSwitch<&AxisDescription::has_home>},
    {"home", ReadField<&AxisDescription::home, kInt32Low, kInt32High>},
    {"home_width", ReadField<&AxisDescription::home_width, 1, 1000000>},
    {"index_pitch", ReadField<&AxisDescription::index_pitch, 0, 1000000>},
    {"index_offset", ReadField<&AxisDescription::index_offset, 0, 999999>},
    {"encoder_ratio", ReadRatio},
    {"slip", ReadSlip},
    {"max_velocity", ReadField<&AxisDescription::max_velocity, 1, 4000000>},
    {"absolute_offset", ReadField<&AxisDescription::absolute_offset, kInt32Low, kInt32High>},
    {"hold_error_limit", ReadField<&AxisDescription::hold_error_limit, 0, 1000000>},
};

// Null comes back exactly when fault has been set, so callers test the pointer and return the
// fault.
const toml::table* TableOf(const toml::node& node, const std::string& key,
                           std::optional<Fault>& fault) {
    const auto* table = node.as_table();
    if (table == nullptr) fault = Fault{node.source().begin, key, "expected a table"};
    return table;
}

// Overwrites only the fields the table names; the rest keep what axis held on entry, which is how
// defaults carry through to single axes.
std::optional<Fault> ReadAxis(const toml::table& table, const std::string& prefix,
                              AxisDescription& axis) {
    for (const auto& [name, node] : table) {
        const std::string key = prefix + "." + std::string(name.str());
        const AxisKey* known = nullptr;
        for (const AxisKey& candidate : kAxisKeys) {
            if (name.str() == candidate.name) known = &candidate;
        }
        if (known == nullptr) return Fault{name.source().begin, key, "unknown key"};
        if (auto fault = known->read(node, key, axis)) return fault;
    }
    // Checked only after the last key, since a pair may be invalid halfway: moving the limits from
    // -1000000 and 1000000 to 2000000 and 3000000 would fail if reverse_limit were judged alone.
    // The fault points at the table, as no single key is to blame.
    if (std::string why = CheckAxis(axis); !why.empty()) {
        return Fault{table.source().begin, prefix, why};
    }
    return std::nullopt;
}

// A letter's position is its axis index (X 0, T 3, K 9), so reordering the string would send
// tables to the wrong axes.
constexpr std::string_view kLetters = "XYZTUVRSWK";

// Each axis table on top of the defaults the axes already hold.
std::optional<Fault> ReadAxes(const toml::table& axes_table, CardDescription& card) {
    for (const auto& [letter, node] : axes_table) {
        const std::string key = "axes." + std::string(letter.str());
        // The length test keeps a name such as XY from matching by its first character; lower case
        // letters are not found.
        const size_t index =
            letter.str().size() == 1 ? kLetters.find(letter.str()[0]) : std::string_view::npos;
        if (index == std::string_view::npos) {
            return Fault{letter.source().begin, key,
                         "unknown axis (the axes are X Y Z T U V R S W K)"};
        }
        std::optional<Fault> fault;
        const toml::table* table = TableOf(node, key, fault);
        if (table == nullptr) return fault;
        if ((fault = ReadAxis(*table, key, card.axes[index]))) return fault;
    }
    return std::nullopt;
}

// A list of input bits as a mask.
std::optional<Fault> ReadBits(const toml::node& node, const std::string& key, uint32_t& mask) {
    const auto* bits = node.as_array();
    if (bits == nullptr)
        return Fault{node.source().begin, key, "expected a list of bits, as [0, 3]"};
    // Starts from zero, so the list replaces the mask. [0, 3] gives 1 | 8 = 9, and a repeated bit
    // changes nothing.
    mask = 0;
    for (const toml::node& bit : *bits) {
        int32_t index = 0;
        if (auto fault = ReadInteger(bit, key, 0, kIoBits - 1, index)) return fault;
        mask |= 1u << index;
    }
    return std::nullopt;
}

// Pairs are written output first but stored by input: [2, 5] sets loopback[5] to 2. One output may
// feed several inputs, while an input takes a single source.
std::optional<Fault> ReadLoopback(const toml::node& node, const std::string& key,
                                  IoDescription& io) {
    const auto* pairs = node.as_array();
    if (pairs == nullptr) {
        return Fault{node.source().begin, key, "expected a list of [output, input] pairs"};
    }
    for (const toml::node& pair_node : *pairs) {
        const auto* pair = pair_node.as_array();
        if (pair == nullptr || pair->size() != 2) {
            return Fault{pair_node.source().begin, key, "expected [output, input]"};
        }
        int32_t output = 0;
        int32_t input = 0;
        if (auto fault = ReadInteger(*pair->get(0), key, 0, kIoBits - 1, output)) return fault;
        if (auto fault = ReadInteger(*pair->get(1), key, 0, kIoBits - 1, input)) return fault;
        // Relies on DefaultIo having filled the array with -1; with zeros every input would seem
        // taken.
        if (io.loopback[input] != -1) {
            return Fault{pair_node.source().begin, key,
                         "input " + std::to_string(input) + " is looped back twice"};
        }
        io.loopback[input] = output;
    }
    return std::nullopt;
}

std::optional<Fault> ReadIo(const toml::table& table, IoDescription& io) {
    for (const auto& [name, node] : table) {
        const std::string key = "io." + std::string(name.str());
        std::optional<Fault> fault;
        if (name.str() == "inputs_high") {
            fault = ReadBits(node, key, io.inputs_high);
        } else if (name.str() == "inputs_low") {
            fault = ReadBits(node, key, io.inputs_low);
        } else if (name.str() == "loopback") {
            fault = ReadLoopback(node, key, io);
        } else {
            fault = Fault{name.source().begin, key, "unknown key"};
        }
        if (fault) return fault;
    }
    if (std::string why = CheckIo(io); !why.empty()) return Fault{table.source().begin, "io", why};
    return std::nullopt;
}

// ---- [faults]: the card-wide keys, and the axis keys for every axis or for one ([faults.X])

struct CardFaultKey {
    const char* name;
    int64_t low;
    int64_t high;
    // Does the narrowing or the change of unit, since seed goes beyond int32_t and the freeze
    // times are stored in microseconds.
    void (*set)(FaultScenario& scenario, int64_t value);
};

// Each range must fit the field its setter writes. freeze_at_ms at its top, 86400000, becomes
// 86400000000 microseconds, which needs the 64-bit field.
constexpr CardFaultKey kCardFaultKeys[] = {
    {"seed", 0, 4294967295, [](FaultScenario& f, int64_t v) { f.seed = static_cast<uint32_t>(v); }},
    {"latency_us", 0, 1000000,
     [](FaultScenario& f, int64_t v) { f.latency_us = static_cast<int32_t>(v); }},
    {"latency_jitter_us", 0, 1000000,
     [](FaultScenario& f, int64_t v) { f.latency_jitter_us = static_cast<int32_t>(v); }},
    {"freeze_at_ms", 0, 86400000, [](FaultScenario& f, int64_t v) { f.freeze_at_us = v * 1000; }},
    {"freeze_ms", 0, 3600000, [](FaultScenario& f, int64_t v) { f.freeze_us = v * 1000; }},
};

struct AxisFaultKey {
    const char* name;
    int64_t low;
    int64_t high;
    int32_t AxisFaults::*field;
};

constexpr AxisFaultKey kAxisFaultKeys[] = {
    {"switch_bounces", 0, 100, &AxisFaults::switch_bounces},
    {"bounce_us", 0, 1000000, &AxisFaults::bounce_us},
    {"hysteresis", 0, 1000000, &AxisFaults::hysteresis},
    {"encoder_noise", 0, 100000, &AxisFaults::encoder_noise},
};

template <typename Key, size_t N>
const Key* FindKey(const Key (&keys)[N], std::string_view name) {
    for (const Key& key : keys) {
        if (name == key.name) return &key;
    }
    return nullptr;
}

// One axis key into faults; false (and no fault) when name is no axis key.
bool ReadAxisFault(std::string_view name, const toml::node& node, const std::string& key,
                   AxisFaults& faults, std::optional<Fault>& fault) {
    const AxisFaultKey* known = FindKey(kAxisFaultKeys, name);
    if (known == nullptr) return false;
    // The true below means that the name was known, even if its value was bad, so callers must
    // look at fault too.
    fault = ReadInteger(node, key, known->low, known->high, faults.*(known->field));
    return true;
}

std::optional<Fault> CheckFaults(const toml::node& where, const std::string& key,
                                 const AxisFaults& faults) {
    if (std::string why = CheckAxisFaults(faults); !why.empty())
        return Fault{where.source().begin, key, why};
    return std::nullopt;
}

// faults arrives filled with the values for every axis, and the check covers the merged result.
// With switch_bounces 3 and bounce_us 2000 for every axis, a table setting only switch_bounces = 0
// is refused, since 2000 remains; it must set bounce_us = 0 too.
std::optional<Fault> ReadAxisFaults(const toml::table& table, const std::string& prefix,
                                    AxisFaults& faults) {
    for (const auto& [name, node] : table) {
        const std::string key = prefix + "." + std::string(name.str());
        std::optional<Fault> fault;
        if (!ReadAxisFault(name.str(), node, key, faults, fault))
            return Fault{name.source().begin, key, "unknown key"};
        if (fault) return fault;
    }
    return CheckFaults(table, prefix, faults);
}

// The faults table's own keys and the axis keys that apply to every axis, then the tables
// of single axes on top of those.
std::optional<Fault> ReadFaults(const toml::table& table, FaultScenario& scenario) {
    AxisFaults every{};
    for (const auto& [name, node] : table) {
        const std::string key = "faults." + std::string(name.str());
        std::optional<Fault> fault;
        // Tables are only vetted by name in this pass; values read from them here would be wiped
        // out by the fill below.
        if (node.is_table()) {
            if (name.str().size() != 1 || kLetters.find(name.str()[0]) == std::string_view::npos)
                return Fault{name.source().begin, key,
                             "unknown axis (the axes are X Y Z T U V R S W K)"};
        } else if (const CardFaultKey* known = FindKey(kCardFaultKeys, name.str())) {
            int64_t value = 0;
            if ((fault = ReadWide(node, key, known->low, known->high, value))) return fault;
            known->set(scenario, value);
        } else if (!ReadAxisFault(name.str(), node, key, every, fault)) {
            return Fault{name.source().begin, key, "unknown key"};
        }
        if (fault) return fault;
    }
    if (auto fault = CheckFaults(table, "faults", every)) return fault;
    // Replaces every axis, so it must come before the single tables: hysteresis 20 here and 5 in
    // the X table leave X at 5 and the others at 20.
    scenario.axes.fill(every);
    for (const auto& [name, node] : table) {
        if (!node.is_table()) continue;
        // The first pass has refused table names that are not one known letter, so the index is in
        // range.
        const size_t index = kLetters.find(name.str()[0]);
        if (auto fault = ReadAxisFaults(*node.as_table(), "faults." + std::string(name.str()),
                                        scenario.axes[index]))
            return fault;
    }
    return std::nullopt;
}

std::optional<Fault> ReadCard(const toml::table& root, CardDescription& card) {
    for (const auto& [name, node] : root) {
        if (name.str() != "defaults" && name.str() != "axes" && name.str() != "io" &&
            name.str() != "faults") {
            return Fault{name.source().begin, std::string(name.str()),
                         "unknown key (the tables are defaults, axes, io and faults)"};
        }
        std::optional<Fault> fault;
        // Settles that each top-level value is a table, so a null as_table() further down can only
        // mean that the table is absent.
        if (TableOf(node, std::string(name.str()), fault) == nullptr) return fault;
    }
    // The defaults table is applied to the built-in axis and the result copied to all axes before
    // an axis table is read; the other order would overwrite those tables. The defaults must pass
    // CheckAxis by themselves, even if the axes later override them.
    AxisDescription defaults = DefaultAxis();
    if (const toml::table* table = root["defaults"].as_table()) {
        if (auto fault = ReadAxis(*table, "defaults", defaults)) return fault;
    }
    card.axes.fill(defaults);
    if (const toml::table* table = root["axes"].as_table()) {
        if (auto fault = ReadAxes(*table, card)) return fault;
    }
    if (const toml::table* table = root["io"].as_table()) {
        if (auto fault = ReadIo(*table, card.io)) return fault;
    }
    if (const toml::table* table = root["faults"].as_table()) {
        if (auto fault = ReadFaults(*table, card.faults)) return fault;
    }
    return std::nullopt;
}

}  // namespace

std::string ParseDescription(std::string_view text, std::string_view source,
                             CardDescription& description) {
    // A local card takes the edits, and on success the caller's description is replaced whole, not
    // merged with what it held.
    CardDescription card = DefaultCard();
    std::string error =
        ParseTomlText(text, source, "a card description",
                      [&](const toml::table& root) { return ReadCard(root, card); });
    if (error.empty()) description = card;
    return error;
}

std::string LoadDescriptionFile(const char* path, CardDescription& description) {
    if (path == nullptr) return "no description file named";
    std::string text;
    if (std::string why = ReadWholeFile(path, text); !why.empty()) return why;
    return ParseDescription(text, path, description);
}

}  // namespace kynsim::world
