// The process-wide registry of virtual cards, their open handles, the clock
// and the trace. Every entry point of the virtual card goes through here.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "card.h"
#include "clock.h"
#include "platform/platform.h"
#include "trace.h"

namespace kynsim {

class Simulator {
public:
    static Simulator& Instance();

    static bool IsValidCardName(const char* name) noexcept;

    // Opens the card of that name, creating it on first open; null while it
    // is open already (cards open exclusively, as devices do).
    kyn::DeviceHandle Open(const char* name);
    // Non-zero when the handle was open.
    int32_t Close(kyn::DeviceHandle handle);
    // Handles of virtual cards carry a tag that no system handle has.
    static bool IsSimHandle(kyn::DeviceHandle handle) noexcept;
    bool Request(kyn::DeviceHandle handle, uint32_t code, const void* input, uint32_t input_length,
                 void* output, uint32_t output_length);
    void Pause(uint32_t ms);

    bool Create(const char* name);
    bool Destroy(const char* name);
    void Reset();
    std::shared_ptr<Card> Find(const char* name);
    bool IsOpen(const char* name);

    Clock& clock() noexcept { return clock_; }
    Trace& trace() noexcept { return trace_; }

private:
    struct Session {
        std::shared_ptr<Card> card;  // null once closed
    };

    std::shared_ptr<Card> CardOf(kyn::DeviceHandle handle);
    void CloseSessionsOf(const Card& card);

    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Card>, std::less<>> cards_;
    std::vector<Session> sessions_;
    Clock clock_;
    Trace trace_;
};

}  // namespace kynsim
