// A row of the card's command table: one row per mnemonic with the argument it
// takes after a one-axis selection and after "AA"/"AM", the range of its values,
// what it applies to, and its handler. The parser checks texts against the rows;
// the interpreter runs the handlers. The table itself, with its handlers, is the
// controller's (controller/command_table.cpp). docs/virtual-card.md describes
// each row.
#pragma once

#include <cstdint>
#include <string_view>

namespace kynsim::ctrl {

class Controller;
struct Call;

enum class ArgKind : uint8_t {
    Absent,    // not allowed in this form
    None,      // no argument
    Integer,   // signed decimal
    Optional,  // signed decimal or nothing
    Fixed,     // signed decimal with a fraction
    Hex,       // hexadecimal word
    Pair,      // two signed decimals separated by ","
    Fields,    // one field per axis from X, separated by ","; empty for an axis not involved
};

enum class Scope : uint8_t {
    Axes,        // the selected axes
    Controller,  // the whole card; no selection needed
};

// Rows are written with designated initialisers; a field left out takes the
// default here.
struct CommandRow {
    char name[3] = {};
    ArgKind one_axis = ArgKind::None;     // argument after "A" + letter, or of a controller command
    ArgKind many_axes = ArgKind::Absent;  // argument after "AA" or "AM"; Absent: not multi-axis
    Scope scope = Scope::Axes;
    bool query = false;          // answers with a reply; only in query texts
    bool starts_motion = false;  // waits in the bulk buffer until its axes are at rest
    int64_t low = 0;             // range of every number (Fixed: of the value)
    int64_t high = 0;
    bool (*accepts)(int64_t) = nullptr;  // a further test of each number, or null
    void (*run)(Controller&, const Call&) = nullptr;
};

// Finds the row of a two-letter mnemonic in a table, or null. The parser is
// given the table it checks a text against this way, so that the grammar does
// not depend on who defines the rows and their handlers.
using CommandFinder = const CommandRow* (*)(std::string_view name) noexcept;

}  // namespace kynsim::ctrl
