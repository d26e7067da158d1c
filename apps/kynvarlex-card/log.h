// One line per event on standard error, each a whole write so lines from
// concurrent runs never interleave.
#pragma once

#include <cstdio>
#include <string>

namespace kyncard {

inline void LogLine(const std::string& text) {
    const std::string line = "kynvarlex-card: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace kyncard
