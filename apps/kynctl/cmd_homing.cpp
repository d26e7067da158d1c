// home and limit: one axis after another, each waited for when asked.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "axes.h"
#include "blocking.h"
#include "commands.h"
#include "failure.h"

namespace kynctl {

namespace {

using std::chrono::milliseconds;

// timeout_ms has a value whether or not --wait was given, so RunHome asks the option's count
// instead of the number.
struct HomeOptions {
    std::string axes_text;
    bool on_switch = false, on_encoder = false;
    bool forward = false, reverse = false;
    int32_t position = 0;
    CLI::Option* wait = nullptr;
    int32_t timeout_ms = kDefaultTimeoutMs;
};

void RunHome(Context& context, const HomeOptions& o, const std::vector<int>& axes) {
    // AddChoice lets the parse succeed only with exactly one flag of each pair, so on_switch being
    // false means --encoder, and forward being false means --rev.
    const kyn::HomeSource source = o.on_switch ? kyn::HomeSource::Switch : kyn::HomeSource::Encoder;
    const kyn::Direction direction = o.forward ? kyn::Direction::Forward : kyn::Direction::Reverse;
    kyn::Card& card = context.card.Card();
    for (int axis : axes) {
        const std::string what = std::string("home ") + LetterOf(axis);
        std::error_code failed;
        // Without --wait the home is only started and the loop goes straight on to the next axis,
        // so the homes of several axes can overlap.
        if (o.wait->count() == 0) {
            card.home(AxisAt(axis), source, direction, o.position, failed);
            Check(failed, what);
            continue;
        }
        // Only the current axis is passed on, so the progress line shows it alone and Ctrl-C stops
        // it alone. Each axis gets the full time-out: "home X,Y" with --wait 20000 can take up to
        // about 40 seconds.
        Check(RunBlocking(context, {axis}, o.timeout_ms,
                          [&] {
                              // Runs on the worker thread but uses locals of this pass by
                              // reference. They stay alive because RunBlocking joins the worker
                              // before it returns.
                              card.home(AxisAt(axis), source, direction, o.position,
                                        milliseconds(o.timeout_ms), failed);
                              return failed;
                          }),
              what);
    }
}

// Two flags of which exactly one must be given.
void AddChoice(CLI::App& command, const char* first, bool& first_flag, const char* first_help,
               const char* second, bool& second_flag, const char* second_help) {
    // The two names joined, such as "--switch|--encoder", become the group's name.
    auto* group = command.add_option_group(std::string(first) + "|" + second);
    group->add_flag(first, first_flag, first_help);
    group->add_flag(second, second_flag, second_help);
    // None or both of the flags fail the parse, so the commands need no check of their own.
    group->require_option(1);
}

void AddHome(CLI::App& app, Action& chosen) {
    auto o = std::make_shared<HomeOptions>();
    auto* home = app.add_subcommand("home", "Home axes on the home switch or the encoder index");
    home->add_option("AXES", o->axes_text, "Axis or axes, homed one after another")
        ->required()
        ->check(AxisExpression());
    AddChoice(*home, "--switch", o->on_switch, "Home on the home switch", "--encoder",
              o->on_encoder, "Home on the encoder index");
    AddChoice(*home, "--fwd", o->forward, "Search forward", "--rev", o->reverse,
              "Search in reverse");
    // default_str only sets the text shown in the help; the value used when the option is left out
    // is the initializer in HomeOptions.
    home->add_option("--position", o->position, "Position the home becomes")->default_str("0");
    // The MS value is optional, and the option is kept so that its presence alone can switch
    // waiting on.
    o->wait = home->add_option("--wait", o->timeout_ms, "Wait until done, at most MS milliseconds")
                  ->expected(0, 1)
                  ->type_name("[MS]")
                  ->default_str(std::to_string(kDefaultTimeoutMs));
    home->footer(
        "Examples:\n"
        "  kynctl --sim home X --switch --rev --wait\n"
        "  kynctl --sim home X,Y --encoder --fwd --position 100 --wait 20000");
    home->callback([o, &chosen] {
        // The AXES check has already accepted this text when the callback runs, so ParseAxes does
        // not throw here. The action gets its own copy of the list.
        const std::vector<int> axes = ParseAxes(o->axes_text);
        chosen = [o, axes](Context& c) { RunHome(c, *o, axes); };
    });
}

// There is no wait option because a limit search is always waited for. At 10000 counts per second
// the default time-out of 10000 ms covers at most 100000 counts; a longer way needs a higher
// velocity or more time.
struct LimitOptions {
    std::string axes_text;
    bool forward = false, reverse = false;
    int32_t velocity = 10000;
    int32_t timeout_ms = kDefaultTimeoutMs;
};

void RunLimit(Context& context, const LimitOptions& o, const std::vector<int>& axes) {
    const kyn::Direction direction = o.forward ? kyn::Direction::Forward : kyn::Direction::Reverse;
    kyn::Card& card = context.card.Card();
    for (int axis : axes) {
        const std::string what = std::string("limit ") + LetterOf(axis);
        // The time-out goes both to the library, which gives up by it, and to RunBlocking, which
        // only displays it. It starts anew for each axis, so three axes at the default can take
        // about 30 seconds.
        Check(RunBlocking(context, {axis}, o.timeout_ms,
                          [&] {
                              // Local to the call on the worker; the outcome reaches Check as the
                              // return value that RunBlocking passes through.
                              std::error_code failed;
                              card.find_limit(AxisAt(axis), direction, o.velocity,
                                              milliseconds(o.timeout_ms), failed);
                              return failed;
                          }),
              what);
    }
}

void AddLimit(CLI::App& app, Action& chosen) {
    auto o = std::make_shared<LimitOptions>();
    auto* limit = app.add_subcommand(
        "limit", "Run axes onto their forward or reverse limit switch and wait for it");
    limit->add_option("AXES", o->axes_text, "Axis or axes, searched one after another")
        ->required()
        ->check(AxisExpression());
    AddChoice(*limit, "--fwd", o->forward, "Search forward", "--rev", o->reverse,
              "Search in reverse");
    limit->add_option("--velocity", o->velocity, "Search velocity in counts per second")
        ->capture_default_str();
    limit->add_option("--timeout", o->timeout_ms, "Give up (and stop) after MS milliseconds")
        ->type_name("MS")
        ->capture_default_str();
    limit->footer(
        "Examples:\n"
        "  kynctl --sim limit X --fwd --velocity 250000\n"
        "  kynctl --sim limit Z --rev --velocity 50000 --timeout 30000\n"
        "(The default virtual card's switches are at -1000000 and 1000000 counts.)");
    // Like home, this only stores the action during parsing; nothing moves until chosen is called.
    limit->callback([o, &chosen] {
        const std::vector<int> axes = ParseAxes(o->axes_text);
        chosen = [o, axes](Context& c) { RunLimit(c, *o, axes); };
    });
}

}  // namespace

void AddHomingCommands(CLI::App& app, Action& chosen) {
    AddHome(app, chosen);
    AddLimit(app, chosen);
}

}  // namespace kynctl
