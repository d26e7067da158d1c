// Exit codes and the one way a command fails: a Failure carries its exit code
// and the one-line message that goes to standard error.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "kynvarlex.hpp"

namespace kynctl {

// The documented exits (see ExitCodeHelp).
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;      // anything not listed below
inline constexpr int kExitUsage = 2;        // bad arguments: CLI11's usage message
inline constexpr int kExitNoCard = 3;       // the card did not open
inline constexpr int kExitFile = 4;         // a file could not be read, written or used
inline constexpr int kExitResultBase = 10;  // 10 + the library's result code, 11 to 16
inline constexpr int kExitUnknownResult = 19;
inline constexpr int kExitInterrupted = 130;  // Ctrl-C in a blocking command or a recording

// 11 to 16 for the library's result codes 1 to 6, 19 for any other non-zero.
int ExitForResult(KynResultCode result);

// The exit codes explained, for the end of --help.
std::string ExitCodeHelp();

class Failure : public std::runtime_error {
public:
    Failure(int exit_code, const std::string& message)
        : std::runtime_error(message), exit_code_(exit_code) {}
    int ExitCode() const noexcept { return exit_code_; }

private:
    int exit_code_;
};

// The Failure for a failed call of the library's C++ layer: a result code of
// the library maps to 10 + the code, anything else to kExitFailure.
Failure CallFailure(std::error_code code, std::string_view what);

// Throws CallFailure(code, what) when code holds an error.
void Check(std::error_code code, std::string_view what);

// The failure of a call of the C++ layer that has no std::error_code form.
template <typename Call>
std::error_code Caught(const Call& call) {
    try {
        call();
    } catch (const kyn::Error& error) {
        return error.code();
    }
    return {};
}

}  // namespace kynctl
