/*
 * Registers the compare options with the command line parser, then runs one comparison of a
 * virtual card against a recorded trace and turns the result into an exit status. The parser
 * writes straight into the CompareArguments it was given, so that object must outlive parsing; the
 * run reads it afterwards. The run creates the card first, because both the comparison and the
 * report look it up by name.
 */
#include "compare_mode.h"

#include <cstdio>
#include <vector>

#include "log.h"

namespace kyncard {

namespace {

constexpr int kWithinTolerance = 0;
constexpr int kCannotCompare = 1;
constexpr int kUsage = 2;
constexpr int kOutsideTolerance = 3;

std::string ReportOf(const std::string& card, bool json) {
    // The first call, without a buffer, only measures the text; the extra byte holds the
    // terminating null.
    std::vector<char> text(KynSimCompareReport(card.c_str(), json ? 1 : 0, nullptr, 0) + 1);
    KynSimCompareReport(card.c_str(), json ? 1 : 0, text.data(), text.size());
    return text.data();
}

// The card the trace's device meets, described as --card said.
bool CreateCard(const std::string& card, const std::string& description, std::string& error) {
    if (description.empty()) {
        if (KynSimCreateCard(card.c_str()) != 0) return true;
        error = "cannot create the virtual card " + card;
        return false;
    }
    char why[1024] = {};
    if (KynSimCreateCardFromFile(card.c_str(), description.c_str(), why, sizeof why) != 0)
        return true;
    error = why;
    return false;
}

}  // namespace

CLI::Option* AddCompareOptions(CLI::App& app, CompareArguments& arguments) {
    // Must come before the options are added: capture_default_str records the values as they are
    // at that moment for the help text.
    KynSimDefaultCompareOptions(&arguments.options);
    CLI::Option* compare =
        app.add_option("--compare", arguments.trace,
                       "Drive the one --card NAME=DESCRIPTION with the requests of NAME in the "
                       "trace FILE, in its timing, and compare every reply with the recorded "
                       "one (exit status 0 all within tolerance, 3 some outside)")
            ->type_name("TRACE");
    // Parsing fails if this flag is given without --compare; the tolerances below are tied to it
    // the same way.
    app.add_flag("--json", arguments.json, "With --compare: the report as one JSON object")
        ->needs(compare);
    app.add_option("--position-tolerance", arguments.options.position_tolerance,
                   "With --compare: counts a position may differ by")
        ->needs(compare)
        ->check(CLI::Range(0, 1000000000))
        ->capture_default_str();
    app.add_option("--velocity-tolerance", arguments.options.velocity_tolerance,
                   "With --compare: counts/s a velocity readback may differ by")
        ->needs(compare)
        ->check(CLI::Range(0, 1000000000))
        ->capture_default_str();
    app.add_option("--flag-window", arguments.options.flag_window_ms,
                   "With --compare: milliseconds a flag may change earlier or later")
        ->needs(compare)
        ->check(CLI::Range(0, 3600000))
        ->capture_default_str();
    return compare;
}

int RunCompare(const CompareArguments& arguments,
               const std::vector<std::pair<std::string, std::string>>& cards) {
    if (cards.size() != 1) {
        LogLine("--compare drives one card: give exactly one --card NAME[=DESCRIPTION]");
        return kUsage;
    }
    const std::string& device = cards.front().first;
    // The card gets the prefix, while the trace is searched for the bare name: device "X" is
    // driven on card "simX".
    const std::string card = "sim" + device;
    std::string error;
    if (!CreateCard(card, cards.front().second, error)) {
        LogLine("--card " + device + ": " + error);
        return kCannotCompare;
    }
    // A copy, since arguments is const. Its device pointer borrows from cards, which outlives the
    // call.
    KynSimCompareOptions options = arguments.options;
    options.device = device.c_str();
    const int32_t state =
        KynSimCompareTrace(card.c_str(), arguments.trace.c_str(), &options, nullptr);
    const std::string report = ReportOf(card, arguments.json);
    // A negative state means the compare could not run. Its plain text goes to standard error, but
    // JSON stays on standard output so a reader finds the object there either way.
    std::fputs(report.c_str(), state < 0 && !arguments.json ? stderr : stdout);
    std::fflush(stdout);
    if (state < 0) return kCannotCompare;
    // State 1 gives exit status 0; any other state that is not negative gives 3.
    return state == 1 ? kWithinTolerance : kOutsideTolerance;
}

}  // namespace kyncard
