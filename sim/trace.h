// The record of every request to a virtual card and every pause, in order.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "kynsim.h"

namespace kynsim {

struct TraceEvent {
    int32_t kind = KYN_SIM_EVENT_REQUEST;
    uint64_t time_us = 0;
    std::string card;
    uint32_t code = 0;
    std::vector<uint8_t> input;
    uint32_t output_length = 0;
    std::vector<uint8_t> output;
    bool success = false;
    uint32_t pause_ms = 0;
    int32_t os_error = 0;
    const char* refusal = nullptr;  // a static text, or null
};

class Trace {
public:
    // One atomic load: the request path asks it on every request.
    bool Enabled() const noexcept { return enabled_.load(std::memory_order_relaxed); }
    void Enable(bool on) noexcept { enabled_.store(on, std::memory_order_relaxed); }
    void Record(TraceEvent event);
    void Clear();
    size_t Length() const;
    // Fills a view of event index whose pointers live until Clear.
    bool View(size_t index, KynSimEvent& view) const;
    std::string Describe() const;

private:
    mutable std::mutex mutex_;
    std::atomic<bool> enabled_{true};
    // A deque never moves its elements, so the views handed out stay valid.
    std::deque<TraceEvent> events_;
};

// One event decoded for people.
std::string DescribeEvent(const TraceEvent& event);

}  // namespace kynsim
