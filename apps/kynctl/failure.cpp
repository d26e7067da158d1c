/*
 * Turns error codes from card calls into Failure exceptions that carry the program's exit code,
 * and lists those exit codes for the help. Check is the way in: it does nothing for a good code
 * and otherwise throws what CallFailure builds. The number comes from ExitForResult, while the
 * help text comes from a separate table, so a new result code has to be added to both.
 */
#include "failure.h"

#include <cstdio>

namespace kynctl {

namespace {

struct ExitRow {
    int code;
    const char* meaning;
};

// The documented exits; ExitCodeHelp prints this table and nothing else.
constexpr ExitRow kExitRows[] = {
    {kExitSuccess, "success"},
    {kExitFailure, "other failure (for example a write to standard output failed)"},
    {kExitUsage, "bad arguments (the usage message says which)"},
    {kExitNoCard, "the card did not open"},
    {kExitFile, "a file could not be read, written or used (a bad card description)"},
    {kExitResultBase + KynCommandFailed, "the card did not take a command (CommandFailed)"},
    {kExitResultBase + KynNoReply, "a query got no reply (NoReply)"},
    {kExitResultBase + KynInvalidAxis, "the library refused the axis (InvalidAxis)"},
    {kExitResultBase + KynTimeout, "a blocking command ran out of time (Timeout)"},
    {kExitResultBase + KynInvalidParameter, "the library refused a value (InvalidParameter)"},
    {kExitResultBase + KynInvalidBit, "the library refused an I/O bit (InvalidBit)"},
    {kExitUnknownResult, "an unknown result code"},
    {kExitInterrupted, "interrupted by Ctrl-C (the axes waited for are stopped)"},
};

}  // namespace

// Relies on the result codes from KynCommandFailed to KynInvalidBit being consecutive; each keeps
// its distance from kExitResultBase.
int ExitForResult(KynResultCode result) {
    if (result >= KynCommandFailed && result <= KynInvalidBit) return kExitResultBase + result;
    return kExitUnknownResult;
}

std::string ExitCodeHelp() {
    std::string text = "Exit codes:\n";
    for (const ExitRow& row : kExitRows) {
        char line[128];
        // The buffer leaves room for a meaning of 119 characters after a code of up to three
        // digits; a longer one would be cut and lose its line break.
        std::snprintf(line, sizeof line, "  %3d  %s\n", row.code, row.meaning);
        text += line;
    }
    return text;
}

Failure CallFailure(std::error_code code, std::string_view what) {
    // The category is tested before the value because the same number can mean something else in
    // another category.
    if (code.category() != kyn::result_category())
        return Failure(kExitFailure, std::string(what) + ": " + code.message());
    return Failure(ExitForResult(code.value()), std::string(what) + ": " + code.message() +
                                                    " (result " + std::to_string(code.value()) +
                                                    ")");
}

void Check(std::error_code code, std::string_view what) {
    if (code) throw CallFailure(code, what);
}

}  // namespace kynctl
