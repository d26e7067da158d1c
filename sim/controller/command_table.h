// The controller's command table: every row of the card's command language
// with its handler (command_table.cpp). docs/virtual-card.md describes each row.
#pragma once

#include <string_view>

#include "language/command_row.h"

namespace kynsim::ctrl {

// The row of a mnemonic, or null; a CommandFinder for the parser.
const CommandRow* FindCommand(std::string_view name) noexcept;

// Every row, for documentation tests.
struct CommandRows {
    const CommandRow* begin;
    const CommandRow* end;
};
CommandRows AllCommands() noexcept;

}  // namespace kynsim::ctrl
