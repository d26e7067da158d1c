// kynvarlex-card: serves virtual cards to programs linked against the
// production library, over Unix-domain sockets in the user's runtime
// directory. Runs in the foreground and logs one line per event to standard
// error; SIGTERM or SIGINT stops it cleanly.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "card_host.h"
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

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Serves virtual cards to programs linked against the production library."};
    std::vector<std::string> cards;
    std::string trace;
    app.add_option("--card", cards, "A card to serve: NAME[=DESCRIPTION_FILE] (repeatable)")
        ->required();
    std::string replay;
    app.add_option("--trace", trace, "Write every request served as a line to FILE or 'stderr'");
    app.add_option("--replay", replay,
                   "Answer as the trace FILE recorded, and stop at the first difference "
                   "(exit status 3)");
    int frame_timeout_ms = 5000;
    app.add_option("--frame-timeout", frame_timeout_ms,
                   "Close a client that takes more than MS for its hello, or for the rest of a "
                   "frame it began (default 5000)")
        ->check(CLI::Range(1, 3600000));
    CLI11_PARSE(app, argc, argv);

    std::vector<std::pair<std::string, std::string>> devices;
    for (const std::string& argument : cards) {
        std::string device, description, error;
        if (!ParseCard(argument, device, description, error)) {
            kyncard::LogLine(error);
            return 2;
        }
        devices.emplace_back(device, description);
    }

    std::FILE* trace_stream = nullptr;
    if (trace == "stderr") {
        trace_stream = stderr;
    } else if (!trace.empty() && (trace_stream = std::fopen(trace.c_str(), "w")) == nullptr) {
        kyncard::LogLine("--trace " + trace + ": cannot open the file");
        return 2;
    }
    kyncard::SetTraceStream(trace_stream);

    kyncard::Server server(kyncard::ServerLimits{std::chrono::milliseconds(frame_timeout_ms)});
    std::string error;
    if (!server.Start(devices, error) || (!replay.empty() && !server.LoadReplay(replay, error))) {
        kyncard::LogLine(error);
        return 1;
    }
    const int status = server.Run();
    if (trace_stream != nullptr && trace_stream != stderr) std::fclose(trace_stream);
    return status;
}
