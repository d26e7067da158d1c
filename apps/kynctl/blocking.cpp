#include "blocking.h"

#include <array>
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
std::string Positions(const Context& context, const std::vector<int>& axes, const char* joiner) {
    std::array<int32_t, 10> motor{};
    const bool read = GetSelectedKynMotorPositions(context.card.Handle(), MaskOf(axes),
                                                   motor.data()) == KynSuccess;
    std::string text;
    for (int index : axes) {
        if (!text.empty()) text += joiner;
        text += kAxisLetters[static_cast<size_t>(index)];
        text += ' ';
        text += read ? std::to_string(motor[static_cast<size_t>(index)]) : "?";
    }
    return text;
}

[[noreturn]] void StopAndExit(const Context& context, const std::vector<int>& axes) {
    if (axes.empty()) {
        StopAllKynAxes(context.card.Handle());
    } else {
        for (int index : axes) StopKynAxis(context.card.Handle(), AxisBit(index));
    }
    if (context.terminal) EndProgressLine();
    std::fflush(stdout);
    std::fprintf(stderr, "kynctl: interrupted; stopped %s\n",
                 axes.empty() ? "all axes" : LettersOf(axes).c_str());
    std::fflush(stderr);
    // The library's wait still runs on the worker and cannot be called off;
    // the process ends without waiting for it.
    std::_Exit(kExitInterrupted);
}

}  // namespace

KynResultCode RunBlocking(Context& context, const std::vector<int>& axes, int32_t timeout_ms,
                          const std::function<KynResultCode()>& call) {
    InterruptCatcher catcher;
    std::packaged_task<KynResultCode()> task(call);
    std::future<KynResultCode> result = task.get_future();
    const uint64_t start = context.card.Micros();
    std::thread worker(std::move(task));
    while (result.wait_for(kRedrawPeriod) != std::future_status::ready) {
        if (InterruptCatcher::Interrupted()) StopAndExit(context, axes);
        if (context.terminal && !axes.empty()) {
            DrawProgressLine(Positions(context, axes, "  ") + "   " +
                             Seconds(context.card.Micros() - start) + " of " +
                             Seconds(uint64_t(std::max(timeout_ms, 0)) * 1000));
        }
    }
    worker.join();
    if (context.terminal && !axes.empty()) EndProgressLine();
    const KynResultCode outcome = result.get();
    // A refused call never waited; there is no end to report.
    const bool waited = outcome == KynSuccess || outcome == KynTimeout;
    if (waited && !axes.empty()) {
        std::printf("%s after %s\n", Positions(context, axes, ", ").c_str(),
                    Seconds(context.card.Micros() - start).c_str());
    }
    return outcome;
}

}  // namespace kynctl
