// The card a run talks to: a real card by device name, or a virtual card in
// this process. kynctl links kynvarlex-sim, which opens a virtual card for
// names beginning with "sim" and hands every other name to the operating
// system exactly as kynvarlex does.
#pragma once

#include <cstdint>
#include <string>

#include "kynvarlex.hpp"

namespace kynctl {

struct CardChoice {
    std::string device;          // a real card's device name
    bool sim = false;            // a virtual card instead
    std::string sim_file;        // its card description file, if any
    bool virtual_clock = false;  // pauses of the virtual card cost no time
    std::string trace_file;      // where the virtual card's trace goes at exit ("-": stderr)
};

class Session {
public:
    // Opens the card; throws a Failure (kExitNoCard) when it does not open.
    explicit Session(const CardChoice& choice);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The card, through the library's C++ layer. Its calls hold no state of
    // their own, so a blocking call on one thread and readings on another may
    // share it.
    kyn::Card& Card() noexcept { return card_; }
    bool IsVirtual() const noexcept { return virtual_; }
    // The card's name as opened: the device name, or the virtual card's.
    const std::string& Name() const noexcept { return name_; }

    // Microseconds since the card was opened, on the clock the card's pauses
    // use: the virtual card's clock, or the steady clock for a real card.
    uint64_t Micros() const;

private:
    uint64_t ClockNow() const;
    void WriteTrace() const;

    bool virtual_ = false;
    std::string name_;
    std::string trace_file_;
    kyn::Card card_;
    uint64_t opened_at_ = 0;
};

}  // namespace kynctl
