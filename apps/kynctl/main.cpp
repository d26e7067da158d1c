// kynctl: a command-line tool for a Kynvarlex card, real or virtual.
#include <cstdio>
#include <exception>

#include "cli.h"
#include "failure.h"
#include "session.h"
#include "terminal.h"

using kynctl::kExitFailure;
using kynctl::kExitSuccess;

namespace {

// The session lives inside the try block, so when an action throws, the card is already closed and
// a requested trace written before the handler runs.
int Run(kynctl::CommandLine& line) {
    try {
        kynctl::Session session(line.card);
        kynctl::Context context{session, kynctl::StdoutIsTerminal()};
        line.action(context);
    } catch (const kynctl::Failure& failure) {
        // Flushed first so that output already produced precedes the message when both streams
        // share a terminal.
        std::fflush(stdout);
        if (failure.what()[0] != '\0') std::fprintf(stderr, "kynctl: %s\n", failure.what());
        return failure.ExitCode();
    }
    return kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
    kynctl::PrepareTerminal();
    try {
        const auto line = kynctl::MakeCommandLine();
        try {
            line->app->parse(argc, argv);
        } catch (const CLI::ParseError& error) {
            // CLI11 throws for --help as well, so a help request also takes this path.
            return kynctl::ReportParseError(*line->app, error);
        }
        line->card.sim = line->sim_option->count() > 0;
        int code = Run(*line);
        // A write error may surface only when the buffer is flushed; it turns a success into exit
        // 1 but leaves an earlier failure's code.
        if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
            std::fprintf(stderr, "kynctl: standard output could not be written\n");
            if (code == kExitSuccess) code = kExitFailure;
        }
        return code;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kynctl: %s\n", error.what());
        return kExitFailure;
    }
}
