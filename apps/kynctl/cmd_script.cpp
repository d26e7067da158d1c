// script: one command per line, from a file or standard input, on one card.
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "cli.h"
#include "commands.h"
#include "failure.h"
#include "terminal.h"

namespace kynctl {

namespace {

// The defaults read standard input and stop at the first failing line.
struct ScriptOptions {
    std::string file = "-";
    bool echo = false;
    bool keep_going = false;
};

// Carriage return counts as blank, so empty lines of a file with CRLF endings are skipped. A #
// starts a comment only as the first visible character, though it may be indented.
bool IsBlankOrComment(const std::string& line) {
    const size_t first = line.find_first_not_of(" \t\r");
    return first == std::string::npos || line[first] == '#';
}

// Runs one line; returns its exit code.
int RunLine(Context& c, const std::string& line, int number) {
    // A new parser for each line, so options set by one line do not carry over to the next.
    const auto command = MakeScriptLine();
    const std::string where = "script line " + std::to_string(number);
    try {
        // false tells the parser that the text does not begin with a program name. Parsing must
        // come first, since it is what chooses the action run below.
        command->app->parse(line, false);
    } catch (const CLI::ParseError& error) {
        std::cerr << "kynctl: " << where << ": " << line << '\n';
        return ReportParseError(*command->app, error);
    }
    try {
        command->action(c);
    } catch (const Failure& failure) {
        // A Failure is turned into an exit code here, which lets RunScript decide whether to go
        // on. Other exceptions pass through and end the script.
        std::cerr << "kynctl: " << where << ": " << failure.what() << '\n';
        return failure.ExitCode();
    }
    return kExitSuccess;
}

// Every line runs with the same context, so the card stays open and keeps its state from line to
// line.
void RunScript(Context& c, const ScriptOptions& o) {
    std::ifstream file;
    if (o.file != "-") {
        file.open(o.file);
        if (!file) throw Failure(kExitFile, o.file + ": could not be opened");
    }
    // The stream named file stays unopened when standard input is read; the reference lets one
    // loop serve both.
    std::istream& in = o.file == "-" ? std::cin : file;
    int first_failure = kExitSuccess;
    std::string line;
    // Skipped lines are counted too, so the number in a message matches the line in the file.
    for (int number = 1; std::getline(in, line); ++number) {
        if (IsBlankOrComment(line)) continue;
        // getline leaves the carriage return of a CRLF ending in place, and it would otherwise
        // become part of the last argument.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // endl flushes, so the echoed line comes out before anything the command prints, error
        // messages included.
        if (o.echo) std::cout << "$ " << line << std::endl;
        const int code = RunLine(c, line, number);
        // Ctrl-C that ended a watch ends the script as well.
        if (InterruptCatcher::Interrupted()) break;
        if (code == kExitSuccess) continue;
        // Only the first code is kept: with --keep-going, failures with codes 3 and then 5 end the
        // script with 3.
        if (first_failure == kExitSuccess) first_failure = code;
        if (!o.keep_going) break;
    }
    std::cout.flush();
    // Each failing line has said why already.
    if (first_failure != kExitSuccess) throw Failure(first_failure, "");
}

}  // namespace

void AddScriptCommand(CLI::App& app, Action& chosen) {
    auto o = std::make_shared<ScriptOptions>();
    auto* script = app.add_subcommand(
        "script", "Run commands from a file (or standard input), one per line, on one card");
    // The two checks are joined by "or": without the second, - would be refused unless a file of
    // that name existed.
    script->add_option("FILE", o->file, "Script file, - for standard input")
        ->check(CLI::ExistingFile | CLI::IsMember({"-"}))
        ->capture_default_str();
    script->add_flag("--echo", o->echo, "Print each command, after \"$ \", before its output");
    script->add_flag("--keep-going", o->keep_going,
                     "Run the remaining lines after one fails (the exit code is the first "
                     "failure's)");
    script->footer(
        "Each line is a subcommand with its arguments, as on the command line but without\n"
        "the card options; quote arguments with spaces. Blank lines and lines starting with\n"
        "# are skipped. The script stops at the first failing line, whose exit code it ends\n"
        "with.\n\n"
        "Example file:\n"
        "  # square on X and Y\n"
        "  move X,Y 0 0 --wait\n"
        "  move X 1000 --wait\n"
        "  status X,Y\n\n"
        "Examples:\n"
        "  kynctl --sim script square.txt --echo\n"
        "  printf 'info\\nstatus\\n' | kynctl --sim script -");
    script->callback([o, &chosen] { chosen = [o](Context& c) { RunScript(c, *o); }; });
}

}  // namespace kynctl
