// move, jog, stop, kill and reset.
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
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

// AddMove binds the parser's options to these fields, and the stored action reads them later, so
// one shared object serves both. wait is kept as the option itself because timeout_ms has a
// default and cannot tell whether --wait was given.
struct MoveOptions {
    std::string axes_text;
    std::vector<int32_t> positions;
    bool relative = false;
    bool linear = false;
    bool mt = false;
    CLI::Option* wait = nullptr;
    int32_t timeout_ms = kDefaultTimeoutMs;
};

// One position for every axis, in the order the axes were named.
kyn::PerAxis<int32_t> PositionsByAxis(const std::vector<int>& axes,
                                      const std::vector<int32_t>& positions) {
    // A single position counts for any number of axes, otherwise the two counts must match: X,Y
    // with 100 -200 passes, three axes with two positions throw. MoveOptions can hold any number
    // of positions, so this is where the count is settled.
    if (positions.size() != 1 && positions.size() != axes.size()) {
        throw CLI::ValidationError("POS", "give one position, or one for each of the " +
                                              std::to_string(axes.size()) + " axes");
    }
    kyn::PerAxis<int32_t> values;
    // Entries are written under the axis, not under its place in the list, and only for axes that
    // were named. Callers must therefore pass the axis list along with the values.
    for (size_t i = 0; i < axes.size(); ++i)
        values[AxisAt(axes[i])] = positions.size() == 1 ? positions[0] : positions[i];
    return values;
}

// Picks among four calls by --rel and wait. The error comes back as a value, so that RunMove can
// check the waiting and the non-waiting form in the same way.
std::error_code MoveOneAxis(kyn::Card& card, const MoveOptions& o, kyn::Axis axis, int32_t position,
                            bool wait) {
    std::error_code failed;
    const milliseconds timeout(o.timeout_ms);
    if (o.relative) {
        // Both arms run for their effect alone; the extra timeout argument is what selects the
        // waiting overload.
        wait ? card.move_by(axis, position, timeout, failed) : card.move_by(axis, position, failed);
    } else {
        wait ? card.move_to(axis, position, timeout, failed) : card.move_to(axis, position, failed);
    }
    return failed;
}

// One axis alone takes the single-axis form unless a multi-axis form is asked
// for; several take the independent or linear form with the AA or AM prefix.
std::error_code MoveAxes(kyn::Card& card, const MoveOptions& o, const std::vector<int>& axes,
                         const kyn::PerAxis<int32_t>& values, bool wait) {
    // move X 1000 ends here, while move X 1000 --mt goes on to the multi-axis call with a list of
    // one axis.
    if (axes.size() == 1 && !o.linear && !o.mt) {
        const kyn::Axis axis = AxisAt(axes[0]);
        return MoveOneAxis(card, o, axis, values[axis], wait);
    }
    // --linear, --rel and --mt each settle one argument and do not affect each other, so every
    // combination can be sent. X,Y with --linear --rel gives Linear, Relative and the AA prefix.
    const kyn::Path path = o.linear ? kyn::Path::Linear : kyn::Path::Independent;
    const kyn::Reference reference =
        o.relative ? kyn::Reference::Relative : kyn::Reference::Absolute;
    const kyn::Prefix prefix = o.mt ? kyn::Prefix::AM : kyn::Prefix::AA;
    std::error_code failed;
    if (wait) {
        card.move(AxesOf(axes), values, milliseconds(o.timeout_ms), path, reference, prefix,
                  failed);
    } else {
        card.move(AxesOf(axes), values, path, reference, prefix, failed);
    }
    return failed;
}

// Sends the move directly or through RunBlocking, and turns an error from either into a Failure
// that names the axes, such as "move" followed by their letters.
void RunMove(Context& context, const MoveOptions& o, const std::vector<int>& axes,
             const kyn::PerAxis<int32_t>& values) {
    const std::string what = "move " + LettersOf(axes);
    kyn::Card& card = context.card.Card();
    // The count says whether --wait appeared at all. Testing timeout_ms instead would make every
    // move wait, since it holds the default even without the option.
    if (o.wait->count() == 0) {
        Check(MoveAxes(card, o, axes, values, false), what);
        return;
    }
    // The lambda refers to this function's parameters and locals, so it must not be kept or called
    // after RunBlocking has returned.
    Check(RunBlocking(context, axes, o.timeout_ms,
                      [&] { return MoveAxes(card, o, axes, values, true); }),
          what);
}

// The callback and the action hold the shared options, which therefore outlive this function.
// chosen is held by reference and must still exist when the command line is parsed.
void AddMove(CLI::App& app, Action& chosen) {
    auto o = std::make_shared<MoveOptions>();
    auto* move = app.add_subcommand("move", "Move axes to a position, or by a distance (--rel)");
    move->add_option("AXES", o->axes_text, "Axis or axes")->required()->check(AxisExpression());
    move->add_option("POS", o->positions, "Position: one for all axes, or one per axis in order")
        ->required();
    move->add_flag("--rel", o->relative, "Move by a distance from where the axes are");
    move->add_flag("--linear", o->linear, "Several axes: one straight line, arriving together");
    move->add_flag("--mt", o->mt, "Several axes: send with the AM prefix instead of AA");
    // The value is optional: a bare --wait takes the text given to default_str, so that text and
    // the initial value of timeout_ms have to stay the same constant.
    o->wait = move->add_option("--wait", o->timeout_ms, "Wait until done, at most MS milliseconds")
                  ->expected(0, 1)
                  ->type_name("[MS]")
                  ->default_str(std::to_string(kDefaultTimeoutMs));
    move->footer(
        "Examples:\n"
        "  kynctl --sim move X 1000 --wait        X to 1000, wait at most 10 s\n"
        "  kynctl --sim move X,Y 100 -200 --rel   X by 100 and Y by -200\n"
        "  kynctl --sim move all 0 --wait 30000   every axis to 0\n"
        "  kynctl --sim move X,Y 500 500 --linear --wait");
    // Axes and positions are worked out during parsing, so a wrong count is reported as a usage
    // error before the action runs. The action gets its own copies of both.
    move->callback([o, &chosen] {
        const std::vector<int> axes = ParseAxes(o->axes_text);
        const kyn::PerAxis<int32_t> values = PositionsByAxis(axes, o->positions);
        chosen = [o, axes, values](Context& c) { RunMove(c, *o, axes, values); };
    });
}

// A velocity written with a decimal point or an exponent jogs at a fractional
// velocity; a whole number at an integer one.
struct JogVelocity {
    // Tells which of the two values below counts; the other one keeps its zero.
    bool fractional = false;
    int32_t whole = 0;
    double fraction = 0.0;
};

// The spelling alone decides the kind: 5000 is whole, -12.5 and 1e3 are fractional, and so is
// 5000.0 although its value is a whole number. Both kinds share one test for bad text at the end.
JogVelocity ParseJogVelocity(const std::string& text) {
    JogVelocity velocity;
    char* end = nullptr;
    // The strto functions set errno on a range error but do not clear it on success, so an old
    // ERANGE would make a good number fail below.
    errno = 0;
    if (text.find_first_of(".eE") != std::string::npos) {
        velocity.fractional = true;
        velocity.fraction = std::strtod(text.c_str(), &end);
    } else {
        const long long whole = std::strtoll(text.c_str(), &end, 10);
        // strtoll works in at least 64 bits, so 3000000000 parses without an error although it
        // does not fit int32_t. Setting ERANGE sends it to the same refusal, and the narrowed
        // value is never used.
        if (whole < INT32_MIN || whole > INT32_MAX) errno = ERANGE;
        velocity.whole = static_cast<int32_t>(whole);
    }
    // Text left over at end means only a part was a number, as in 5000x. Empty text needs its own
    // test, since there end already points at the terminator. For whole numbers fraction is still
    // 0.0, so the NaN test cannot fire.
    if (text.empty() || *end != '\0' || errno == ERANGE || std::isnan(velocity.fraction)) {
        throw CLI::ValidationError("VEL", "'" + text + "' is not a velocity");
    }
    return velocity;
}

void AddJog(CLI::App& app, Action& chosen) {
    auto axes_text = std::make_shared<std::string>();
    auto velocity_text = std::make_shared<std::string>();
    auto* jog = app.add_subcommand("jog", "Run axes at a velocity until stopped");
    jog->add_option("AXES", *axes_text, "Axis or axes")->required()->check(AxisExpression());
    jog->add_option("VEL", *velocity_text,
                    "Counts per second, negative for reverse; with a "
                    "decimal point a fractional velocity")
        ->required();
    jog->footer(
        "Examples:\n"
        "  kynctl --sim jog X 5000\n"
        "  kynctl --sim jog X,Y -12.5\n"
        "  kynctl --sim stop X");
    // The velocity is parsed here and not in the action, so bad text is a usage error and no axis
    // has been started by then.
    jog->callback([axes_text, velocity_text, &chosen] {
        const std::vector<int> axes = ParseAxes(*axes_text);
        const JogVelocity velocity = ParseJogVelocity(*velocity_text);
        chosen = [axes, velocity](Context& c) {
            // Axes are started one by one in the order of the list. Check throws at the first
            // error, so the axes after the failing one get no jog command.
            for (int axis : axes) {
                std::error_code failed;
                // The argument's type selects the jog overload, so the two values cannot be merged
                // into one double without changing which call is made.
                if (velocity.fractional) {
                    c.card.Card().jog(AxisAt(axis), velocity.fraction, failed);
                } else {
                    c.card.Card().jog(AxisAt(axis), velocity.whole, failed);
                }
                Check(failed, std::string("jog ") + LetterOf(axis));
            }
        };
    });
}

void AddStop(CLI::App& app, Action& chosen) {
    auto axes_text = std::make_shared<std::string>();
    auto* stop = app.add_subcommand("stop", "Stop axes (all of them when none are named)");
    stop->add_option("AXES", *axes_text, "Axis or axes")->check(AxisExpression());
    stop->footer("Examples:\n  kynctl --sim stop\n  kynctl --sim stop X,Z");
    stop->callback([axes_text, &chosen] {
        // AXES is optional here, and no text means one stop_all call for the whole card. Any text,
        // "all" included, goes through the loop over single axes below.
        if (axes_text->empty()) {
            chosen = [](Context& c) {
                std::error_code failed;
                c.card.Card().stop_all(failed);
                Check(failed, "stop");
            };
            return;
        }
        const std::vector<int> axes = ParseAxes(*axes_text);
        chosen = [axes](Context& c) {
            for (int axis : axes) {
                std::error_code failed;
                c.card.Card().stop(AxisAt(axis), failed);
                Check(failed, std::string("stop ") + LetterOf(axis));
            }
        };
    });
}

// Registers a command without arguments that makes one call on the card. The name is kept as a
// bare pointer in the callback and the action, so it must outlive both, as a string literal does.
void AddCardWide(CLI::App& app, Action& chosen, const char* name, const char* help,
                 void (kyn::Card::*call)(std::error_code&) noexcept) {
    auto* command = app.add_subcommand(name, help);
    command->footer(std::string("Example:\n  kynctl --sim ") + name);
    command->callback([&chosen, name, call] {
        chosen = [name, call](Context& c) {
            std::error_code failed;
            (c.card.Card().*call)(failed);
            Check(failed, name);
        };
    });
}

}  // namespace

// The help lists subcommands in the order they are added here.
void AddMotionCommands(CLI::App& app, Action& chosen) {
    AddMove(app, chosen);
    AddJog(app, chosen);
    AddStop(app, chosen);
    AddCardWide(app, chosen, "kill",
                "Emergency stop of all motion; waits up to 5 s for the card to confirm",
                &kyn::Card::kill);
    AddCardWide(app, chosen, "reset",
                "Reset the controller; waits up to 5 s for the card to confirm", &kyn::Card::reset);
}

}  // namespace kynctl
