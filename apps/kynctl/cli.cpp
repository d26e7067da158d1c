/*
 * Builds the two CLI11 parsers of the tool, one for the program's own arguments and one for a
 * single script line, and puts their parse errors into the tool's words. AddSubcommands gives both
 * parsers the same commands and hands each command group the line's one Action; only the first
 * parser gets the card options and the script command. When a parse fails, ReportParseError finds
 * the subcommand that was reached and prints the text from UsageMessage with a hint to that
 * subcommand's help.
 */
#include "cli.h"

#include <cstdio>
#include <string>

#include "commands.h"
#include "failure.h"
#include "kynvarlex.h"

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

// Callbacks registered here keep the reference to chosen, so it has to live as long as app is used
// for parsing.
void AddSubcommands(CLI::App& app, Action& chosen, bool with_script) {
    AddInfoCommands(app, chosen);
    AddMotionCommands(app, chosen);
    AddHomingCommands(app, chosen);
    AddStatusCommand(app, chosen);
    AddIoCommands(app, chosen);
    AddBulkCommand(app, chosen);
    AddRecordCommand(app, chosen);
    if (with_script) AddScriptCommand(app, chosen);
    // Exactly one command per parse: none at all ends in the RequiredError that UsageMessage
    // rewords.
    app.require_subcommand(1);
}

// A description file must exist; --sim alone names none. A word that is no
// file and looks like no file name is most likely a mistyped command, which
// --sim took as its optional file.
CLI::Validator OptionalExistingFile() {
    return CLI::Validator(
        [](std::string& path) {
            // An empty result means valid to CLI11, so --sim without a file passes here.
            if (path.empty()) return std::string();
            std::string missing = CLI::ExistingFile(path);
            if (missing.empty()) return missing;
            // "--sim mvoe" has no slash, backslash or dot and is reported as a mistyped command;
            // "--sim moves.txt" has a dot and is reported as a file that does not exist.
            if (path.find_first_of("/\\.") == std::string::npos) {
                return "'" + path +
                       "' is not a kynctl command, nor a card description file for --sim "
                       "(kynctl --help lists the commands)";
            }
            return "the card description file " + path + " does not exist";
        },
        "");
}

std::string VersionText() {
    return "kynctl " + std::to_string(KYNVARLEX_VERSION_MAJOR) + "." +
           std::to_string(KYNVARLEX_VERSION_MINOR) + "." + std::to_string(KYNVARLEX_VERSION_PATCH) +
           " (" + kyn::Card::library_version() + ")";
}

// The innermost subcommand the words reached, for the usage hint.
std::string CommandPath(const CLI::App& app) {
    // The script parser is built with an empty name, so its paths start with "kynctl" too.
    std::string path = app.get_name().empty() ? "kynctl" : app.get_name();
    const CLI::App* at = &app;
    for (;;) {
        const auto chosen = at->get_subcommands();
        if (chosen.empty()) return path;
        // Going down one level at a time turns a parse that reached set inside io into "kynctl io
        // set", which is then a command whose --help can be run.
        at = chosen.front();
        path += " " + at->get_name();
    }
}

std::string WordsLeft(const CLI::App& app) {
    std::string words;
    // The argument true also collects the words left over in subcommands, not just those at the
    // top level.
    for (const std::string& word : app.remaining(true)) words += (words.empty() ? "" : " ") + word;
    return words;
}

// CLI11's message in the tool's words, where its own would puzzle.
std::string UsageMessage(const CLI::App& app, const CLI::ParseError& error) {
    std::string what = error.what();
    // CLI11 raises RequiredError for required options as well, so the message text has to tell a
    // lacking subcommand apart. It is raised before leftover words are complained about, which is
    // why a mistyped command arrives here: "mvoe X" becomes "'mvoe X' is not a command here".
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr &&
        what.find("subcommand") != std::string::npos) {
        const std::string left = WordsLeft(app);
        if (!left.empty()) return "'" + left + "' is not a command here";
        return "a command is missing";
    }
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        const std::string left = WordsLeft(app);
        return "unknown option or argument: " + (left.empty() ? what : left);
    }
    if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr) {
        // "Could not convert: NAME = VALUE"
        const size_t colon = what.find(": ");
        // The name lies between the first ": " and the last " = ". In "Could not convert:
        // --velocity = fast" these are at 17 and 29, so the name is the 10 characters from 19 and
        // the value starts at 32. A message of another shape is returned unchanged.
        const size_t equals = what.rfind(" = ");
        if (colon != std::string::npos && equals != std::string::npos && equals > colon) {
            return what.substr(colon + 2, equals - colon - 2) + ": '" + what.substr(equals + 3) +
                   "' is not a whole number in its range (decimal, or hexadecimal with 0x)";
        }
    }
    return what;
}

// Binds the options to the fields of card, which must therefore outlive app. The --sim option
// itself is returned because it may come without a file, so the file text alone does not tell
// whether it was given.
CLI::Option* AddCardOptions(CLI::App& app, CardChoice& card) {
    auto* which = app.add_option_group("card", "The card to talk to (one of them is required)");
    which->add_option("-d,--device", card.device, "Device name of a real card, e.g. Kyn0");
    auto* sim = which
                    ->add_option("--sim", card.sim_file,
                                 "A virtual card in this process, optionally described by FILE")
                    ->expected(0, 1)
                    ->type_name("[FILE]")
                    ->check(OptionalExistingFile());
    // Exactly one of --device and --sim is accepted; none or both fail the parse.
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
    // The parser holds references into this object, to card and to action. Keeping it on the heap
    // leaves those addresses unchanged when the pointer is handed to the caller.
    auto line = std::make_unique<CommandLine>();
    line->app = std::make_unique<CLI::App>(kDescription, "kynctl");
    line->app->footer(std::string(kExamples) + ExitCodeHelp());
    line->app->set_version_flag("--version", VersionText(), "Print the version and exit");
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
    // CLI11 also reports --help and --version by throwing, with exit code 0; app.exit then prints
    // their text to stdout.
    if (error.get_exit_code() == 0) return app.exit(error) == 0 ? kExitSuccess : kExitUsage;
    const std::string path = CommandPath(app);
    std::fprintf(stderr, "%s: %s\nRun '%s --help' for the usage and examples.\n", path.c_str(),
                 UsageMessage(app, error).c_str(), path.c_str());
    return kExitUsage;
}

}  // namespace kynctl
