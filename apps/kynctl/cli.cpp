#include "cli.h"

#include "commands.h"
#include "failure.h"

namespace kynctl {

namespace {

constexpr char kDescription[] =
    "kynctl: talk to a Kynvarlex motion controller card from a terminal.\n"
    "Axes are named by letter (X Y Z T U V R S W K), as lists such as X,Y,Z, or as all.";

constexpr char kExamples[] =
    "Examples:\n"
    "  kynctl --sim info\n"
    "  kynctl --device Kyn0 move X 1000 --wait\n"
    "  kynctl --sim status --watch\n"
    "  kynctl --sim script moves.txt\n\n";

void AddSubcommands(CLI::App& app, Action& chosen, bool with_script) {
    AddInfoCommands(app, chosen);
    AddMotionCommands(app, chosen);
    AddHomingCommands(app, chosen);
    AddStatusCommand(app, chosen);
    AddIoCommands(app, chosen);
    AddBulkCommand(app, chosen);
    AddRecordCommand(app, chosen);
    if (with_script) AddScriptCommand(app, chosen);
    app.require_subcommand(1);
}

// A description file must exist; --sim alone names none.
CLI::Validator OptionalExistingFile() {
    return CLI::Validator(
        [](std::string& path) { return path.empty() ? std::string() : CLI::ExistingFile(path); },
        "");
}

CLI::Option* AddCardOptions(CLI::App& app, CardChoice& card) {
    auto* which = app.add_option_group("card", "The card to talk to (one of them is required)");
    which->add_option("-d,--device", card.device, "Device name of a real card, e.g. Kyn0");
    auto* sim = which
                    ->add_option("--sim", card.sim_file,
                                 "A virtual card in this process, optionally described by FILE")
                    ->expected(0, 1)
                    ->type_name("[FILE]")
                    ->check(OptionalExistingFile());
    which->require_option(1);
    app.add_flag("--virtual-clock", card.virtual_clock,
                 "Virtual card: pauses advance its clock at once instead of taking time")
        ->needs(sim);
    app.add_option("--sim-trace", card.trace_file,
                   "Virtual card: write its trace of driver requests to FILE at exit (- for "
                   "standard error)")
        ->type_name("FILE")
        ->needs(sim);
    return sim;
}

}  // namespace

std::unique_ptr<CommandLine> MakeCommandLine() {
    auto line = std::make_unique<CommandLine>();
    line->app = std::make_unique<CLI::App>(kDescription, "kynctl");
    line->app->footer(std::string(kExamples) + ExitCodeHelp());
    line->sim_option = AddCardOptions(*line->app, line->card);
    AddSubcommands(*line->app, line->action, true);
    return line;
}

std::unique_ptr<CommandLine> MakeScriptLine() {
    auto line = std::make_unique<CommandLine>();
    line->app = std::make_unique<CLI::App>("One command of a kynctl script", "");
    AddSubcommands(*line->app, line->action, false);
    return line;
}

int ReportParseError(CLI::App& app, const CLI::ParseError& error) {
    const int code = app.exit(error);
    return code == 0 ? kExitSuccess : kExitUsage;
}

}  // namespace kynctl
