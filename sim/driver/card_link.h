// The controller behind a card's driver. It takes over the requests whose
// answers depend on what the card does (texts, queries, positions, register
// reads and writes, bulk blocks) and builds on the card's own answers for the rest, so
// that scripted replies, caps, faults and hooks keep coming first.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "card.h"
#include "controller/controller.h"

namespace kynsim::ctrl {

// Whether new cards start with the controller: yes, unless the environment
// variable KYNSIM_CONTROLLER is "off" or "0" (read once per process).
bool ControllerOnByDefault() noexcept;

class CardLink {
public:
    explicit CardLink(DriverState& state);

    // The requests the link answers, each with its responder; the context of
    // every one is the link.
    struct Taken {
        kyn::RequestId id;
        Responder respond;
    };
    static std::span<const Taken> TakenRequests() noexcept;

    // And the position block written, for a position request.
    void Refresh(uint64_t now_us) { controller_.Refresh(now_us); }
    // Everything the driver's state shows written, the input registers too, for
    // readers of the whole state.
    void RefreshAll(uint64_t now_us) {
        controller_.Refresh(now_us);
        controller_.ReadRegisters(now_us);
    }
    Controller& Interpreter() noexcept { return controller_; }
    // The log as text, one line per entry.
    std::string LogText() const;

private:
    Controller controller_;
};

}  // namespace kynsim::ctrl
