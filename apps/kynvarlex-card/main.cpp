// kynvarlex-card: serves virtual cards to programs linked against the
// production library, over Unix-domain sockets in the user's runtime
// directory. Runs in the foreground and logs one line per event to standard
// error; SIGTERM or SIGINT stops it cleanly.
#include <CLI/CLI.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "card_clock.h"
#include "card_host.h"
#include "compare_mode.h"
#include "kynsim.h"
#include "kynvarlex.h"
#include "log.h"
#include "server.h"

namespace {

// NAME or NAME=DESCRIPTION_FILE (a card description file, as kynsim.h reads
// them); the device name must fit the library's name rule and, behind it, a
// virtual card's name ("sim" + NAME).
bool ParseCard(const std::string& argument, std::string& device, std::string& description,
               std::string& error) {
    const size_t equals = argument.find('=');
    device = argument.substr(0, equals);
    description = equals == std::string::npos ? "" : argument.substr(equals + 1);
    if (equals != std::string::npos && description.empty()) {
        error = "--card " + argument + ": the description file's name is missing after '='";
        return false;
    }
    if (device.empty() || device.size() > KYN_DEVICE_NAME_MAX - 3) {
        error = "--card " + argument + ": a device name has 1 to " +
                std::to_string(KYN_DEVICE_NAME_MAX - 3) + " characters";
        return false;
    }
    if (device[0] == '.' ||
        device.find_first_not_of(
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") !=
            std::string::npos) {
        error = "--card " + argument +
                ": a device name is letters, digits, '.', '_' and '-', and does not begin with '.'";
        return false;
    }
    return true;
}

constexpr int kExitUsage = 2;

constexpr char kFooter[] =
    "Examples:\n"
    "  kynvarlex-card --card Kyn0                  serve a virtual card as Kyn0\n"
    "  kynvarlex-card --card Kyn0 --trace stderr   the same, one line per request served\n"
    "  kynvarlex-card --card Kyn0 --card Kyn1      two cards, each behind its own socket\n"
    "  kynvarlex-card --card Kyn0 --clock virtual  its time moves only as its program waits\n\n"
    "Exit codes:\n"
    "    0  stopped by SIGTERM or SIGINT\n"
    "    1  could not start (the message says why), or --compare cannot read the trace\n"
    "    2  bad arguments\n"
    "    3  a replay stopped at a difference or did not finish, or --compare found replies\n"
    "       outside tolerance\n";

std::string VersionText() {
    std::array<char, 64> library{};
    GetKynDllVersion(library.data(), static_cast<int32_t>(library.size()));
    return "kynvarlex-card " + std::to_string(KYNVARLEX_VERSION_MAJOR) + "." +
           std::to_string(KYNVARLEX_VERSION_MINOR) + "." + std::to_string(KYNVARLEX_VERSION_PATCH) +
           " (" + library.data() + ")";
}

// A usage error in one line, with the way to the options; exit 2.
int UsageError(const std::string& message) {
    std::fprintf(stderr,
                 "kynvarlex-card: %s\nRun 'kynvarlex-card --help' for the options and "
                 "examples.\n",
                 message.c_str());
    return kExitUsage;
}

// Help and --version exit 0 as CLI11 prints them; any other parse error is a
// usage error, said in one line with the way to the options.
int ReportParseError(CLI::App& app, const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) return app.exit(error);
    std::string message = error.what();
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        message = "unknown option or argument:";
        for (const std::string& word : app.remaining(true)) message += " " + word;
    }
    return UsageError(message);
}

}  // namespace

// Anything thrown that is not a usage error (memory, a CLI11 fault) ends the server with one
// log line rather than an abort.
int main(int argc, char** argv) try {
    CLI::App app{"Serves virtual cards to programs linked against the production library."};
    std::vector<std::string> cards;
    std::string trace;
    // Checked after parsing, so that an unknown option is named before a missing card.
    app.add_option("--card", cards, "A card to serve: NAME[=DESCRIPTION_FILE] (repeatable)");
    app.footer(kFooter);
    app.set_version_flag("--version", VersionText(), "Print the version and exit");
    std::string replay;
    CLI::Option* trace_option = app.add_option(
        "--trace", trace, "Write every request served as a line to FILE or 'stderr'");
    CLI::Option* replay_option =
        app.add_option("--replay", replay,
                       "Answer as the trace FILE recorded, and stop at the first difference "
                       "(exit status 3)");
    int frame_timeout_ms = 5000;
    app.add_option("--frame-timeout", frame_timeout_ms,
                   "Close a client that takes more than MS for its hello, or for the rest of a "
                   "frame it began (default 5000)")
        ->check(CLI::Range(1, 3600000));
    std::string clock_text = "real";
    app.add_option("--clock", clock_text,
                   "The cards' clock: real, virtual (moved on by the owners' pauses) or "
                   "scaled:N (N times real time)");
    kyncard::CompareArguments compare;
    kyncard::AddCompareOptions(app, compare)->excludes(trace_option)->excludes(replay_option);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return ReportParseError(app, error);
    }
    if (cards.empty()) return UsageError("name a card to serve, for example --card Kyn0");
    kyncard::CardClock clock;
    std::string clock_error;
    if (!kyncard::ParseCardClock(clock_text, clock, clock_error)) return UsageError(clock_error);

    std::vector<std::pair<std::string, std::string>> devices;
    for (const std::string& argument : cards) {
        std::string device;
        std::string description;
        std::string error;
        if (!ParseCard(argument, device, description, error)) return UsageError(error);
        devices.emplace_back(device, description);
    }
    if (!compare.trace.empty()) return kyncard::RunCompare(compare, devices);

    std::FILE* trace_stream = nullptr;
    if (trace == "stderr") {
        trace_stream = stderr;
    } else if (!trace.empty() && (trace_stream = std::fopen(trace.c_str(), "w")) == nullptr) {
        return UsageError("--trace " + trace + ": cannot open the file");
    }
    kyncard::SetTraceStream(trace_stream);

    kyncard::Server server(kyncard::ServerLimits{std::chrono::milliseconds(frame_timeout_ms)});
    std::string error;
    if (!kyncard::UseCardClock(clock, error)) {
        kyncard::LogLine(error);
        return 1;
    }
    server.SetClockRate(clock.rate);
    kyncard::LogLine("clock " + kyncard::DescribeCardClock(clock));
    if (!server.Start(devices, error) || (!replay.empty() && !server.LoadReplay(replay, error))) {
        kyncard::LogLine(error);
        return 1;
    }
    const int status = server.Run();
    if (trace_stream != nullptr && trace_stream != stderr) std::fclose(trace_stream);
    return status;
} catch (const std::exception& error) {
    kyncard::LogLine(std::string("stopped: ") + error.what());
    return 1;
}
