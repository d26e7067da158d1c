// The process-wide registry of virtual cards, their open handles, the clock
// and the trace. Every entry point of the virtual card goes through here.
//
// Locks: the registry's lock guards the names and the free lists only, and
// nothing else is locked while it is held; each card has its own lock, taken
// for every request to it and every change of it. A request finds its card
// without the registry's lock (see Request).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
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
    // Never destroyed: a library unloading at process exit must not tear the
    // cards down under a thread that may still be using them, nor depend on
    // the order in which the runtime runs its exit-time destructors. Made
    // when the library loads, before any call can reach it.
    static Simulator& Instance() noexcept { return *kInstance; }

    static bool IsValidCardName(const char* name) noexcept;

    // Opens the card of that name, creating it on first open; null while it
    // is open already (cards open exclusively, as devices do).
    kyn::DeviceHandle Open(const char* name);
    // Opens the card a card map gives name, created on first open with that
    // description; names need not begin with "sim".
    kyn::DeviceHandle OpenMapped(const char* name, const world::CardDescription& description);
    // Non-zero when the handle was open; 0 for a closed, stale or never
    // issued handle, which touches nothing.
    int32_t Close(kyn::DeviceHandle handle);
    // Handles of virtual cards carry a tag that no system handle has.
    static bool IsSimHandle(kyn::DeviceHandle handle) noexcept {
        const auto bits = reinterpret_cast<uintptr_t>(handle);
        return (bits & kTagMask) == kTag && (bits >> kTagBits) != 0;
    }
    // A request to the card of the handle: its answer, {false, 0} for a handle
    // of no open card and for a request that throws. Static and noexcept, so
    // that the seam hands its six arguments on in registers and needs no frame.
    static Answer Serve(kyn::DeviceHandle handle, uint32_t code, const void* input,
                        uint32_t input_length, void* output, uint32_t output_length) noexcept;
    static bool Request(kyn::DeviceHandle handle, uint32_t code, const void* input,
                        uint32_t input_length, void* output, uint32_t output_length) noexcept {
        return Serve(handle, code, input, input_length, output, output_length).success;
    }
    // bytes_written receives how many output bytes the card wrote (0 for a refused request).
    static bool Request(kyn::DeviceHandle handle, uint32_t code, const void* input,
                        uint32_t input_length, void* output, uint32_t output_length,
                        uint32_t* bytes_written) noexcept {
        const Answer answer = Serve(handle, code, input, input_length, output, output_length);
        if (bytes_written != nullptr) *bytes_written = answer.bytes_written;
        return answer.success;
    }
    // Inline: with the trace off, a pause is the clock's alone, and a program
    // that waits pauses at every poll. A pause whose record cannot be made
    // still pauses.
    void Pause(uint32_t ms) noexcept {
        if (trace_.Enabled()) {
            PauseTraced(ms);
            return;
        }
        clock_.Pause(ms);
    }

    bool Create(const char* name);
    bool Destroy(const char* name);
    void Reset();
    bool Exists(const char* name);
    bool IsOpen(const char* name);

    // Runs fn(card) under the lock of the card of that name; false when there
    // is no such card (or it was destroyed meanwhile), else what fn returns.
    template <typename Fn>
    bool WithCard(const char* name, Fn&& fn);

    kynsim::Clock& Clock() noexcept { return clock_; }
    kynsim::Trace& Trace() noexcept { return trace_; }

private:
    // A card and what the registry keeps about it. Homes are never freed: a
    // destroyed card's home waits on a free list for the next card created,
    // so a thread that still holds its address (a request racing a destroy)
    // always reaches a live object, and re-checks under its lock whether the
    // card is still the one it was looking for.
    struct CardHome {
        Card card;
        // Changes whenever the card is created or destroyed; written under
        // the card's lock, read by look-ups by name before they take it.
        std::atomic<uint64_t> incarnation{0};
        uint32_t open_slot = kNoSlot;  // under the card's lock
    };

    // A handle is (generation << (4 + slot bits)) | (slot << 4) | 2, so that
    // a closed handle whose slot was since reused names the old generation
    // and fails. System handles on Windows are multiples of four and POSIX
    // opens none, so bit 1 tells them apart. On 32-bit builds the handle
    // keeps the low 16 bits of the generation.
    static constexpr uintptr_t kTagMask = 0xF;
    static constexpr uintptr_t kTag = 0x2;
    static constexpr unsigned kTagBits = 4;
    static constexpr uint32_t kNoSlot = UINT32_MAX;
    static constexpr uint32_t kMaxCards = 1u << 16;
    static constexpr unsigned kSlotBits = sizeof(void*) == 8 ? 16 : 12;
    static constexpr uint32_t kMaxSlots = 1u << kSlotBits;

    // A handle's slot state: the generation of its last open in the high
    // half, the number of its card plus one in the low half (0 once closed).
    static constexpr uint64_t SlotState(uint32_t generation, uint32_t card_number) noexcept {
        return uint64_t{generation} << 32 | (card_number + 1);
    }

    struct Found {
        uint32_t number = 0;
        uint64_t incarnation = 0;
        CardHome* home = nullptr;
    };

    Found FindByName(const char* name);
    // Makes a card of that name, described as given (or with the defaults),
    // and publishes it; kNoSlot when the name is taken or no card is left.
    uint32_t NewCard(const char* name, const world::CardDescription* description = nullptr);
    kyn::DeviceHandle OpenOrCreate(const char* name, const world::CardDescription* description);
    uint32_t AcquireSlot();
    void ReleaseSlot(uint32_t slot);
    CardHome* HomeOf(kyn::DeviceHandle handle, uint32_t& slot, uint64_t& state) const noexcept;
    bool StillOpen(uint32_t slot, uint64_t state) const noexcept {
        return slots_[slot].load(std::memory_order_acquire) == state;
    }
    // A request answered under the card's lock and traced, as Serve makes it.
    [[gnu::always_inline]] inline Answer AnswerRequest(kyn::DeviceHandle handle, uint32_t code,
                                                       const void* input, uint32_t input_length,
                                                       void* output, uint32_t output_length);
    // When a card described with a latency answers a request made at started.
    // Out of line, so that the requests of a prompt card keep a short path.
    [[gnu::noinline]] uint64_t AnswerTime(Card& card, uint64_t started) noexcept;
    // A pause that the trace records.
    void PauseTraced(uint32_t ms) noexcept;
    [[gnu::noinline]] void PauseRecorded(uint32_t ms) noexcept;
    // refusal: why the system refused the request before the card saw it, or null.
    static EventRecord RequestEvent(Card& card, uint64_t started, const RequestView& request,
                                    const Answer& answer, const char* refusal) noexcept;
    [[gnu::always_inline]] inline void TraceRequest(Card& card, uint64_t started,
                                                    const RequestView& request,
                                                    const Answer& answer,
                                                    const char* refusal) noexcept;
    // Out of line, so that a request the trace does not record, or only
    // counts, keeps a small frame.
    [[gnu::noinline]] void RecordRequest(Card& card, uint64_t started, const RequestView& request,
                                         const Answer& answer, const char* refusal) noexcept;

    static Simulator* const kInstance;

    std::mutex mutex_;  // guards names_, free_cards_, card_count_, free_slots_, slot_count_
    std::map<std::string, uint32_t, std::less<>> names_;
    std::vector<uint32_t> free_cards_;
    uint32_t card_count_ = 0;
    std::deque<uint32_t> free_slots_;  // closed slots, the longest closed first
    uint32_t slot_count_ = 0;
    std::array<std::atomic<CardHome*>, kMaxCards> cards_{};
    std::array<std::atomic<uint64_t>, kMaxSlots> slots_{};
    kynsim::Clock clock_;
    kynsim::Trace trace_;
};

template <typename Fn>
bool Simulator::WithCard(const char* name, Fn&& fn) {
    const Found found = FindByName(name);
    if (found.home == nullptr) return false;
    std::lock_guard lock(found.home->card.Lock());
    if (found.home->incarnation.load() != found.incarnation) return false;
    return fn(found.home->card);
}

}  // namespace kynsim
