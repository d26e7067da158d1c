/*
 * Runs a blocking call on a worker thread while the calling thread polls for its end and for
 * Ctrl-C, and redraws a progress line on a terminal. RunBlocking wraps the call in a packaged task
 * and takes its outcome through a future. While the worker is still busy, the calling thread also
 * talks to the card, to read positions or, after an interrupt, to stop the axes and end the
 * process.
 */
#include "blocking.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "axes.h"
#include "failure.h"
#include "terminal.h"

namespace kynctl {

namespace {

constexpr auto kRedrawPeriod = std::chrono::milliseconds(100);

std::string Seconds(uint64_t micros) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(micros) / 1e6);
    return text;
}

// "X 120  Y -40" for the axes given; "X ?" when the positions cannot be read.
std::string Positions(Context& context, const std::vector<int>& axes, const char* joiner) {
    std::error_code failed;
    // One code covers the whole reading, so after a failure every axis shows "?".
    const kyn::Masked<int32_t> motor = context.card.Card().motor_positions(AxesOf(axes), failed);
    std::string text;
    for (int index : axes) {
        if (!text.empty()) text += joiner;
        text += LetterOf(index);
        text += ' ';
        text += failed ? "?" : std::to_string(motor.values[AxisAt(index)]);
    }
    return text;
}

// Errors from stop are dropped so that one axis that fails to stop does not keep the others from
// being stopped. Both streams are flushed by hand because _Exit runs no destructors or exit
// handlers.
[[noreturn]] void StopAndExit(Context& context, const std::vector<int>& axes) {
    std::error_code ignored;
    for (int index : axes) context.card.Card().stop(AxisAt(index), ignored);
    if (context.terminal) EndProgressLine();
    std::fflush(stdout);
    std::fprintf(stderr, "kynctl: interrupted; stopped %s\n", LettersOf(axes).c_str());
    std::fflush(stderr);
    // The library's wait still runs on the worker and cannot be called off;
    // the process ends without waiting for it.
    std::_Exit(kExitInterrupted);
}

}  // namespace

std::error_code RunBlocking(Context& context, const std::vector<int>& axes, int32_t timeout_ms,
                            const std::function<std::error_code()>& call) {
    InterruptCatcher catcher;
    std::packaged_task<std::error_code()> task(call);
    std::future<std::error_code> result = task.get_future();
    const uint64_t start = context.card.Micros();
    // A negative time-out counts as 0. The cast comes before the multiplication because 32 bits
    // would overflow above 2147483 ms; 10000 ms becomes 10000000 and shows as "10.00 s".
    const uint64_t budget = static_cast<uint64_t>(std::max(timeout_ms, 0)) * 1000;
    std::thread worker(std::move(task));
    // A call that ends within the first period leaves the loop without drawing a line.
    while (result.wait_for(kRedrawPeriod) != std::future_status::ready) {
        if (InterruptCatcher::Interrupted()) StopAndExit(context, axes);
        if (context.terminal) {
            DrawProgressLine(Positions(context, axes, "  ") + "   " +
                             Seconds(context.card.Micros() - start) + " of " + Seconds(budget));
        }
    }
    // The join comes before get, which rethrows whatever the call threw: a std::thread destroyed
    // while still joinable would terminate the program.
    worker.join();
    if (context.terminal) EndProgressLine();
    const std::error_code outcome = result.get();
    // A refused call never waited; there is no end to report.
    if (!outcome || outcome == kyn::Result::Timeout) {
        std::printf("%s after %s\n", Positions(context, axes, ", ").c_str(),
                    Seconds(context.card.Micros() - start).c_str());
    }
    return outcome;
}

}  // namespace kynctl
