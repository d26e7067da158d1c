// Number and level arguments as people write them.
#pragma once

#include <CLI/CLI.hpp>

namespace kynctl {

// Integers are decimal, or hexadecimal with 0x. CLI11 would read a leading 0
// as octal ("0100" as 64); this strips such zeros first, so "0100" is 100.
CLI::Validator Decimal();

// On/off levels: 1, 0, on, off, high, low (any case) become 1 or 0.
CLI::Validator Level();

}  // namespace kynctl
