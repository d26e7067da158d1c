// The command line: the card options and every subcommand, parsed with CLI11.
// A script line is parsed by the same subcommands without the card options.
#pragma once

#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "context.h"
#include "session.h"

namespace kynctl {

struct CommandLine {
    std::unique_ptr<CLI::App> app;
    CardChoice card;  // card.sim is set from sim_option after parsing
    CLI::Option* sim_option = nullptr;
    Action action;
};

// The whole program's command line, with the card options.
std::unique_ptr<CommandLine> MakeCommandLine();

// The subcommands alone, for one line of a script (no nested scripts).
std::unique_ptr<CommandLine> MakeScriptLine();

// Prints CLI11's message for a parse error (usage to stderr, --help to stdout)
// and returns the exit code: 0 for --help, kExitUsage otherwise.
int ReportParseError(CLI::App& app, const CLI::ParseError& error);

}  // namespace kynctl
