// One virtual card: the driver's side of it. Its state is one plain struct;
// its answer to a request is one look-up in a table by the request's place in
// the driver's list, so that a controller can take over single requests.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "card_lock.h"
#include "channel/driver_requests.h"
#include "controller/controller.h"
#include "kynsim.h"
#include "world/description.h"
#include "world/record.h"

namespace kynsim {

// Requests of codes outside the driver's list share the last slot of the
// per-request counters and switches.
inline constexpr size_t kRequestSlots = kyn::kRequestCount + 1;

struct Answer {
    bool success = false;
    uint32_t bytes_written = 0;
};

// Everything the driver keeps for one card.
struct DriverState {
    std::array<uint32_t, 4> flags{};      // KynSimFlagWord order
    std::array<int32_t, 20> positions{};  // motor X to K, then encoder X to K
    // Counts the writes of positions by anyone but the controller (a test, a
    // hook), so that the controller compares the block with what it wrote only
    // after one. Whoever writes positions adds one here.
    uint64_t position_writes = 0;
    std::array<uint8_t, KYN_SIM_MEMORY_SIZE> memory{};
    std::array<int32_t, 3> values{};  // KynSimValue order
    std::array<char, KYN_DRIVER_VERSION_SIZE> driver_version{};
    std::deque<std::vector<uint8_t>> replies;
    int32_t accepted_cap = -1;  // command texts: most characters accepted, or -1
    int32_t bulk_cap = -1;      // bulk blocks: most bytes accepted, or -1
};

// One request as the card sees it.
struct RequestView {
    uint32_t code = 0;
    size_t index = kyn::kRequestCount;  // its place in the driver's list
    const uint8_t* input = nullptr;
    uint32_t input_length = 0;
    uint8_t* output = nullptr;
    uint32_t output_length = 0;
    uint64_t now_us = 0;  // the clock when the request arrived
};

// Answers one request from the driver's state. context is what was installed
// with the responder (null for the card's own).
using Responder = Answer (*)(void* context, DriverState& state, const RequestView& request);

struct ResponderEntry {
    Responder respond = nullptr;
    void* context = nullptr;
};

// The card's own answer to each request of the list, chosen by its effect.
ResponderEntry DefaultResponder(size_t index) noexcept;

namespace ctrl {
class CardLink;
}

class Card {
public:
    Card();

    // Gives the card a name and fresh defaults: state, counters, switches,
    // hook and responders. Called under the card's lock.
    void Reset(const char* name);

    const char* Name() const noexcept { return name_.data(); }
    // A number no other name of any card has had in this process: the trace
    // tells a card's name from the number rather than from its bytes.
    uint64_t NameId() const noexcept { return name_id_; }

    // Answers one request: runs the hook, then any fault, then the responder.
    // Called under the card's lock; request.index is at most kRequestCount.
    Answer Handle(const RequestView& request) {
        const size_t slot = request.index;
        if (hook_ != nullptr) RunHook(request);
        ++code_counts_[slot];
        ++request_count_;
        if (!prompt_ && description_.faults.FrozenAt(request.now_us)) return {false, 0};
        if (controller_ != nullptr) controller_->Poll(request.now_us);
        if (failures_[slot] != 0 && ConsumeFailure(slot)) return {false, 0};
        if (slot == kyn::kRequestCount) return {false, 0};  // no such request
        const ResponderEntry& entry = responders_[slot];
        return entry.respond(entry.context, state_, request);
    }

    // Everything the API sets and reads, under the card's lock. A hook, which
    // runs under it, may take it again and so call the API on its own card.
    CardLock& Lock() noexcept { return lock_; }

    DriverState& State() noexcept { return state_; }

    // The next count requests at index fail; KYN_SIM_ALWAYS for all of them.
    void FailRequests(size_t index, int32_t count) noexcept { failures_[index] = count; }
    void SetHook(KynSimHook hook, void* context) noexcept {
        hook_ = hook;
        hook_context_ = context;
    }
    // Installs respond for the request at index; null restores the card's own.
    void SetResponder(size_t index, Responder respond, void* context) noexcept;

    // The controller (sim/controller/) that interprets texts and moves the
    // axes: on for every new card, off to leave every byte to the test.
    void SetInterpreter(bool on);
    ctrl::CardLink* Interpreter() noexcept { return link_.get(); }
    // What the card is wired to. The card is its one owner: the controller reads it here.
    const world::CardDescription& Description() const noexcept { return description_; }
    void Describe(const world::CardDescription& description);
    // Whether every request is answered at once (no latency, no freeze described).
    bool Prompt() const noexcept { return prompt_; }
    // How long the next request takes on the card's clock, by its scenario of faults.
    uint64_t NextLatencyUs() const noexcept {
        return prompt_ ? 0 : description_.faults.LatencyUs(request_count_);
    }
    // The record of the card's motion, taken by the controller while it runs.
    world::Recorder& Record() noexcept { return recorder_; }
    // The order stamp of the card's newest event in the trace; under the card's lock.
    uint64_t& TraceOrder() noexcept { return trace_order_; }
    // Brings the controller's part of the state up to now_us.
    void Refresh(uint64_t now_us);

private:
    bool ConsumeFailure(size_t index) noexcept;
    void RunHook(const RequestView& request);

    CardLock lock_;
    std::array<char, KYN_DEVICE_NAME_MAX + 1> name_{};
    uint64_t name_id_ = 0;
    DriverState state_;
    std::array<ResponderEntry, kyn::kRequestCount> responders_{};
    std::array<uint32_t, kRequestSlots> code_counts_{};
    std::array<int32_t, kRequestSlots> failures_{};  // requests left to fail, or KYN_SIM_ALWAYS
    uint32_t request_count_ = 0;
    KynSimHook hook_ = nullptr;
    void* hook_context_ = nullptr;
    std::shared_ptr<ctrl::CardLink> link_;
    // The link's controller, or null without one: every request polls it, inline.
    ctrl::Controller* controller_ = nullptr;
    world::CardDescription description_ = world::DefaultCard();
    // No latency and no freeze described: every request is answered at once,
    // which each request then learns from this one flag. Set with description_.
    bool prompt_ = true;
    world::Recorder recorder_;
    uint64_t trace_order_ = 0;  // kept across Reset: the stamps only ever rise
};

}  // namespace kynsim
