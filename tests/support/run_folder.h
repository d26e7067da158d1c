// A folder of its own for a suite's files: named for this run alone, so that
// two runs of the suites side by side on one machine never share one (and
// never remove each other's files).
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace kyntest {

inline std::filesystem::path RunFolder(const std::string& prefix) {
    return std::filesystem::temp_directory_path() /
           (prefix + "-" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
}

}  // namespace kyntest
