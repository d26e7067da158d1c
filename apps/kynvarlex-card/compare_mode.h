// --compare: the server's other mode. In place of serving a card, it drives
// one virtual card with the requests a trace file recorded, in the trace's
// own timing on the virtual clock, compares every reply with the recorded one
// and prints the report (kynsim.h, KynSimCompareTrace).
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <utility>
#include <vector>

#include "kynsim.h"

namespace kyncard {

struct CompareArguments {
    std::string trace;
    bool json = false;
    KynSimCompareOptions options{};
};

// Adds --compare and the options that go with it; returns --compare.
CLI::Option* AddCompareOptions(CLI::App& app, CompareArguments& arguments);

// Exit status: 0 every reply within tolerance, 3 some outside, 1 when the
// compare cannot run (a trace that cannot be read or is malformed, a bad
// description), 2 for more or fewer than one --card.
int RunCompare(const CompareArguments& arguments,
               const std::vector<std::pair<std::string, std::string>>& cards);

}  // namespace kyncard
