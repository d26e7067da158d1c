// status: the table of the axes, once or redrawn until interrupted.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "axes.h"
#include "commands.h"
#include "failure.h"
#include "snapshot.h"
#include "terminal.h"

namespace kynctl {

namespace {

constexpr int32_t kDefaultWatchMs = 250;

// watch is the option itself, since period_ms holds a default and cannot show whether --watch was
// given. mask and update counts are not kept here; they belong to the run.
struct StatusOptions {
    std::string axes_text = "all";
    bool json = false;
    CLI::Option* watch = nullptr;
    int32_t period_ms = kDefaultWatchMs;
    int32_t count = 0;  // updates of a watch; 0 until interrupted
};

// dump without arguments puts the whole object on one line, so a watch with --json gives one
// object per line. The flush lets a program reading from a pipe see each update at once.
void PrintOnce(const Snapshot& s, uint32_t mask, bool json) {
    if (json) {
        std::cout << StatusJson(s, mask).dump() << '\n';
    } else {
        std::cout << StatusTable(s, mask);
    }
    std::cout.flush();
}

// snprintf cuts the text to the buffer, so a very long card name shortens the header and cannot
// overrun it. The time comes in microseconds: 12340000 shows as 12.3 s.
std::string WatchHeader(const Context& c, const StatusOptions& o, int update, uint64_t time_us) {
    char header[160];
    std::snprintf(header, sizeof header,
                  "kynctl status   %s   every %d ms   update %d   %.1f s   Ctrl-C ends\n\n",
                  c.card.Name().c_str(), o.period_ms, update, static_cast<double>(time_us) / 1e6);
    return header;
}

// Gives an empty string for a good reading, so Draw can append it without a test. It puts the
// failure on the live screen, where the watch carries on instead of throwing.
std::string FailureLine(const Snapshot& s) {
    if (!s.failure) return "";
    return std::string("\n") + s.failure_what + ": " + s.failure.message() + "\n";
}

// Redraws in place on a terminal; elsewhere (and with --json) prints each
// update after the last, as plain lines.
void Watch(Context& c, const StatusOptions& o, uint32_t mask) {
    InterruptCatcher catcher;
    std::unique_ptr<LiveScreen> screen;
    // A null screen is the sign for plain printing in the loop below. JSON never gets the live
    // screen, even on a terminal.
    if (c.terminal && !o.json) screen = std::make_unique<LiveScreen>();
    const auto period = std::chrono::milliseconds(o.period_ms);
    // The steady clock is not moved by changes to the system time, which would stretch or skip a
    // wait.
    auto next = std::chrono::steady_clock::now();
    for (int update = 1; !InterruptCatcher::Interrupted(); ++update) {
        const Snapshot s = ReadSnapshot(c.card, mask, {});
        if (screen) {
            screen->Draw(WatchHeader(c, o, update, s.time_us) + StatusTable(s, mask) +
                         FailureLine(s));
        } else {
            // A blank line goes between tables, not before the first. JSON gets none, so each line
            // stays an object.
            if (update > 1 && !o.json) std::cout << '\n';
            PrintOnce(s, mask, o.json);
        }
        // Tested before the sleep, so the last update ends the watch at once: --watch 500 --count
        // 4 sleeps three times, not four.
        if (o.count > 0 && update >= o.count) break;
        // After a reading slower than the period, the next one waits a whole
        // period rather than following at once to catch up.
        next = std::max(next + period, std::chrono::steady_clock::now());
        // Sleeping until a point in time leaves the reading's own duration out of the rhythm: with
        // a period of 250 ms and a reading of 40 ms, 210 ms remain to sleep.
        std::this_thread::sleep_until(next);
    }
}

void RunStatus(Context& c, const StatusOptions& o, uint32_t mask) {
    if (o.watch->count() > 0) {
        Watch(c, o, mask);
        return;
    }
    const Snapshot s = ReadSnapshot(c.card, mask, {});
    // Printed before the check, so the values that were answered are shown even when the command
    // then fails.
    PrintOnce(s, mask, o.json);
    Check(s.failure, "status: " + s.failure_what);
}

}  // namespace

void AddStatusCommand(CLI::App& app, Action& chosen) {
    auto o = std::make_shared<StatusOptions>();
    auto* status = app.add_subcommand(
        "status",
        "Positions, velocity, flags and sensors of the axes, the I/O bits and the "
        "controller flags");
    status->add_option("AXES", o->axes_text, "Axes to show")
        ->check(AxisExpression())
        ->capture_default_str();
    status->add_flag("--json", o->json, "One JSON object (one per update with --watch)");
    // A bare --watch takes the text given to default_str, which is the same constant that
    // period_ms starts with.
    o->watch =
        status->add_option("--watch", o->period_ms, "Redraw every MS milliseconds until Ctrl-C")
            ->expected(0, 1)
            ->type_name("[MS]")
            ->default_str(std::to_string(kDefaultWatchMs))
            ->check(CLI::Range(10, 3600000));
    // Without --watch this option is a usage error, because a single status has no updates to
    // count.
    status->add_option("--count", o->count, "With --watch: stop after N updates")
        ->type_name("N")
        ->check(CLI::NonNegativeNumber)
        ->needs(o->watch);
    status->footer(
        "A value the card does not answer shows as - (null in JSON); the table is still\n"
        "printed and the exit code tells which reading failed. A watch ends with 0.\n\n"
        "Examples:\n"
        "  kynctl --sim status\n"
        "  kynctl --sim status X,Y --json\n"
        "  kynctl --sim status --watch          redraw every 250 ms\n"
        "  kynctl --sim status --watch 500 --count 4");
    // The axis text becomes a bit mask while parsing, so the action does not need to parse it
    // again.
    status->callback([o, &chosen] {
        const uint32_t mask = MaskOf(ParseAxes(o->axes_text));
        chosen = [o, mask](Context& c) { RunStatus(c, *o, mask); };
    });
}

}  // namespace kynctl
