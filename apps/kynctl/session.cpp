#include "session.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "failure.h"
#include "kynsim.h"

namespace kynctl {

namespace {

constexpr char kVirtualCardName[] = "sim-kynctl";

void OpenVirtualCard(const CardChoice& choice) {
    KynSimUseVirtualClock(choice.virtual_clock ? 1 : 0);
    // The trace grows with every request; a long watch or recording would
    // keep all of it, so it is kept only when asked for.
    KynSimTraceClear();
    KynSimTraceEnable(choice.trace_file.empty() ? 0 : 1);
    if (choice.sim_file.empty()) return;
    // The card is created from the file before it opens; a file that does not
    // hold together creates nothing and names its line and key.
    char error[256] = "";
    if (KynSimCreateCardFromFile(kVirtualCardName, choice.sim_file.c_str(), error, sizeof error) ==
        0) {
        throw Failure(kExitFile, std::string("card description ") + error);
    }
}

}  // namespace

Session::Session(const CardChoice& choice)
    : virtual_(choice.sim),
      name_(choice.sim ? kVirtualCardName : choice.device),
      trace_file_(choice.trace_file) {
    if (virtual_) OpenVirtualCard(choice);
    std::error_code failed;
    card_ = kyn::Card(name_, failed);
    if (!card_) {
        throw Failure(kExitNoCard, "card " + name_ + " did not open: " + failed.message() +
                                       " (no such device, in use, or a name over 59 "
                                       "characters)");
    }
    opened_at_ = ClockNow();
}

Session::~Session() {
    card_ = kyn::Card();  // closed first, so that the trace shows the close
    if (virtual_ && !trace_file_.empty()) WriteTrace();
}

uint64_t Session::ClockNow() const {
    if (virtual_) return KynSimClockMicros();
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

uint64_t Session::Micros() const { return ClockNow() - opened_at_; }

void Session::WriteTrace() const {
    std::vector<char> text(KynSimTraceDescribe(nullptr, 0) + 1);
    KynSimTraceDescribe(text.data(), text.size());
    if (trace_file_ == "-") {
        std::fputs(text.data(), stderr);
        return;
    }
    std::FILE* file = std::fopen(trace_file_.c_str(), "w");
    if (file == nullptr) {
        std::fprintf(stderr, "kynctl: the trace could not be written to %s\n", trace_file_.c_str());
        return;
    }
    std::fputs(text.data(), file);
    std::fclose(file);
}

}  // namespace kynctl
