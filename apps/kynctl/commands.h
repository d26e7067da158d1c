// The subcommands, one group per file. Each Add function registers its
// subcommands on app; the callback of the one given on the command line
// stores what to run in chosen.
#pragma once

#include <CLI/CLI.hpp>

#include "context.h"

namespace kynctl {

void AddInfoCommands(CLI::App& app, Action& chosen);    // info, send, query
void AddMotionCommands(CLI::App& app, Action& chosen);  // move, jog, stop, kill, reset
void AddHomingCommands(CLI::App& app, Action& chosen);  // home, limit
void AddStatusCommand(CLI::App& app, Action& chosen);   // status
void AddIoCommands(CLI::App& app, Action& chosen);      // io, aux
void AddBulkCommand(CLI::App& app, Action& chosen);     // bulk
void AddRecordCommand(CLI::App& app, Action& chosen);   // record
void AddScriptCommand(CLI::App& app, Action& chosen);   // script

}  // namespace kynctl
