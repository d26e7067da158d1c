// Card description files: TOML read with toml++, checked key by key, and applied on top of the
// defaults only when all of it holds. The keys are documented in docs/virtual-card.md.
#pragma once

#include <string>
#include <string_view>

#include "description.h"

namespace kynsim::world {

// Reads the file at path into description (on top of the defaults). Empty on success; else
// one line naming the file, the line and column, and the key: "card.toml:7:1: axes.X.slip:
// must be a number from 0 to 0.5". description is written only on success.
std::string LoadDescriptionFile(const char* path, CardDescription& description);

// The same for a text already read; source names it in the messages.
std::string ParseDescription(std::string_view text, std::string_view source,
                             CardDescription& description);

}  // namespace kynsim::world
