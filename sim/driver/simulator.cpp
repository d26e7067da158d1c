#include "simulator.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <exception>

namespace kynsim {

namespace {

// The system's answer to a buffer it cannot reach: a request whose input or
// output is null while its length is not fails before any driver sees it.
#ifdef _WIN32
constexpr int32_t kBadBufferError = 998;  // ERROR_NOACCESS
#else
constexpr int32_t kBadBufferError = 14;  // EFAULT
#endif

const char* BufferRefusal(const RequestView& request) noexcept {
    if (request.input == nullptr && request.input_length != 0)
        return "null input buffer with a non-zero length";
    if (request.output == nullptr && request.output_length != 0)
        return "null output buffer with a non-zero length";
    return nullptr;
}

}  // namespace

Simulator* const Simulator::kInstance = new Simulator;

bool Simulator::IsValidCardName(const char* name) noexcept {
    return name != nullptr && std::strncmp(name, "sim", 3) == 0 &&
           strnlen(name, KYN_DEVICE_NAME_MAX + 1) <= KYN_DEVICE_NAME_MAX;
}

Simulator::Found Simulator::FindByName(const char* name) {
    if (name == nullptr) return {};
    std::lock_guard lock(mutex_);
    const auto found = names_.find(std::string_view(name));
    if (found == names_.end()) return {};
    CardHome* home = cards_[found->second].load(std::memory_order_acquire);
    return {found->second, home->incarnation.load(), home};
}

// The card is made ready under its own lock before its name is published, so
// no look-up by name ever sees a half-made card; the registry's lock is never
// held while a card's lock is taken.
uint32_t Simulator::NewCard(const char* name, const world::CardDescription* description) {
    uint32_t number = 0;
    {
        std::lock_guard lock(mutex_);
        if (names_.find(std::string_view(name)) != names_.end()) return kNoSlot;
        if (!free_cards_.empty()) {
            number = free_cards_.back();
            free_cards_.pop_back();
        } else {
            if (card_count_ == kMaxCards) return kNoSlot;
            number = card_count_;
            cards_[number].store(new CardHome, std::memory_order_release);
            ++card_count_;
        }
    }
    CardHome* home = cards_[number].load(std::memory_order_acquire);
    {
        std::lock_guard lock(home->card.Lock());
        home->card.Reset(name);
        if (description != nullptr) home->card.Describe(*description);
        home->open_slot = kNoSlot;
        home->incarnation.fetch_add(1);
    }
    std::lock_guard lock(mutex_);
    if (!names_.emplace(name, number).second) {
        free_cards_.push_back(number);  // the same name was created meanwhile
        return kNoSlot;
    }
    return number;
}

// Every slot is used once before any is reused, and then the one closed
// longest ago: a slot comes back only after all others have, so a generation
// repeats (on 32-bit builds, whose handles keep 16 bits of it) only after
// 2^28 opens, not after 2^16 opens and closes of one card.
uint32_t Simulator::AcquireSlot() {
    std::lock_guard lock(mutex_);
    if (slot_count_ < kMaxSlots) return slot_count_++;
    if (free_slots_.empty()) return kNoSlot;
    const uint32_t slot = free_slots_.front();
    free_slots_.pop_front();
    return slot;
}

void Simulator::ReleaseSlot(uint32_t slot) {
    std::lock_guard lock(mutex_);
    free_slots_.push_back(slot);
}

kyn::DeviceHandle Simulator::Open(const char* name) {
    if (!IsValidCardName(name)) return nullptr;
    return OpenOrCreate(name, nullptr);
}

kyn::DeviceHandle Simulator::OpenMapped(const char* name,
                                        const world::CardDescription& description) {
    return OpenOrCreate(name, &description);
}

kyn::DeviceHandle Simulator::OpenOrCreate(const char* name,
                                          const world::CardDescription* description) {
    Found found = FindByName(name);
    if (found.home == nullptr) {
        NewCard(name, description);  // may lose a race to another open of the same name
        found = FindByName(name);
        if (found.home == nullptr) return nullptr;
    }
    CardHome& home = *found.home;
    std::lock_guard lock(home.card.Lock());
    if (home.incarnation.load() != found.incarnation || home.open_slot != kNoSlot) return nullptr;
    const uint32_t slot = AcquireSlot();
    if (slot == kNoSlot) return nullptr;
    const auto generation = static_cast<uint32_t>((slots_[slot].load() >> 32) + 1);
    slots_[slot].store(SlotState(generation, found.number), std::memory_order_release);
    home.open_slot = slot;
    const uintptr_t bits =
        (uintptr_t{generation} << (kTagBits + kSlotBits)) | (uintptr_t{slot} << kTagBits) | kTag;
    return std::bit_cast<kyn::DeviceHandle>(bits);  // a tagged number, never dereferenced
}

// Finds the card of a handle without any lock. The slot's state names the
// card; the caller takes that card's lock and checks the state again
// (StillOpen), since a close or a destroy changes it only under that lock.
Simulator::CardHome* Simulator::HomeOf(kyn::DeviceHandle handle, uint32_t& slot,
                                       uint64_t& state) const noexcept {
    const auto bits = reinterpret_cast<uintptr_t>(handle);
    if ((bits & kTagMask) != kTag) return nullptr;  // no handle of a virtual card
    slot = static_cast<uint32_t>((bits >> kTagBits) & (kMaxSlots - 1));
    const uintptr_t generation = bits >> (kTagBits + kSlotBits);
    state = slots_[slot].load(std::memory_order_acquire);
    const auto card_plus_one = static_cast<uint32_t>(state);
    constexpr uintptr_t kGenerationMask = ~uintptr_t{0} >> (kTagBits + kSlotBits);
    if (card_plus_one == 0 || (uintptr_t(state >> 32) & kGenerationMask) != generation) {
        return nullptr;
    }
    return cards_[card_plus_one - 1].load(std::memory_order_acquire);
}

int32_t Simulator::Close(kyn::DeviceHandle handle) {
    uint32_t slot = 0;
    uint64_t state = 0;
    CardHome* home = HomeOf(handle, slot, state);
    if (home == nullptr) return 0;
    {
        std::lock_guard lock(home->card.Lock());
        if (!StillOpen(slot, state)) return 0;
        slots_[slot].store(state & ~uint64_t{UINT32_MAX}, std::memory_order_release);
        home->open_slot = kNoSlot;
    }
    ReleaseSlot(slot);
    return 1;
}

Answer Simulator::Serve(kyn::DeviceHandle handle, uint32_t code, const void* input,
                        uint32_t input_length, void* output, uint32_t output_length) noexcept {
    try {
        return Instance().AnswerRequest(handle, code, input, input_length, output, output_length);
    } catch (const std::exception&) {
        return {false, 0};
    }
}

Answer Simulator::AnswerRequest(kyn::DeviceHandle handle, uint32_t code, const void* input,
                                uint32_t input_length, void* output, uint32_t output_length) {
    uint32_t slot = 0;
    uint64_t state = 0;
    CardHome* home = HomeOf(handle, slot, state);
    if (home == nullptr) return {false, 0};  // a closed handle, or one never issued
    RequestView request{code,
                        kyn::RequestIndex(code),
                        static_cast<const uint8_t*>(input),
                        input_length,
                        static_cast<uint8_t*>(output),
                        output_length,
                        clock_.NowMicros()};
    Card& card = home->card;
    // Held across the answer and its record, so the trace shows the card's order.
    std::lock_guard lock(card.Lock());
    if (!StillOpen(slot, state)) return {false, 0};  // closed or destroyed meanwhile
    const bool tracing = trace_.Enabled();
    const uint64_t started = request.now_us;
    if (!card.Prompt()) request.now_us = AnswerTime(card, started);
    // The system refuses a bad buffer before the driver sees the request: no
    // hook, no count, no fault taken.
    const char* refusal = BufferRefusal(request);
    const Answer answer = refusal == nullptr ? card.Handle(request) : Answer{false, 0};
    if (tracing) TraceRequest(card, started, request, answer, refusal);
    return answer;
}

// A card described with a latency answers that long after the request was made.
uint64_t Simulator::AnswerTime(Card& card, uint64_t started) noexcept {
    const uint64_t latency = card.NextLatencyUs();
    if (latency == 0) return started;
    clock_.PauseMicros(latency);
    return std::max(clock_.NowMicros(), started + latency);
}

EventRecord Simulator::RequestEvent(Card& card, uint64_t started, const RequestView& request,
                                    const Answer& answer, const char* refusal) noexcept {
    EventRecord event;
    event.kind = KYN_SIM_EVENT_REQUEST;
    event.time_us = started;
    event.card = card.Name();
    event.card_id = card.NameId();
    event.code = request.code;
    event.input = request.input;
    event.input_length = request.input_length;
    event.output_length = request.output_length;
    event.output = request.output;
    event.bytes_written = answer.bytes_written;
    event.success = answer.success;
    event.os_error = refusal != nullptr ? kBadBufferError : 0;
    event.refusal = refusal;
    return event;
}

// A poll the thread's repeat expects is counted here, from values the
// compiler keeps in registers; any other request is made again out of line.
void Simulator::TraceRequest(Card& card, uint64_t started, const RequestView& request,
                             const Answer& answer, const char* refusal) noexcept {
    if (trace_.CountsRequest(RequestEvent(card, started, request, answer, refusal),
                             &card.TraceOrder())) {
        return;
    }
    RecordRequest(card, started, request, answer, refusal);
}

void Simulator::RecordRequest(Card& card, uint64_t started, const RequestView& request,
                              const Answer& answer, const char* refusal) noexcept {
    trace_.RecordSlowly(RequestEvent(card, started, request, answer, refusal), &card.TraceOrder());
}

// A pause of a poll loop on the virtual clock is counted with no frame and
// no call; any other is recorded in full. The record never fails the pause:
// an event the trace cannot keep is counted as dropped.
void Simulator::PauseTraced(uint32_t ms) noexcept {
    if (clock_.IsVirtual() && trace_.CountsPause(clock_.VirtualMicros(), ms)) {
        clock_.Pause(ms);
        return;
    }
    PauseRecorded(ms);
}

void Simulator::PauseRecorded(uint32_t ms) noexcept {
    trace_.RecordPauseSlowly(clock_.NowMicros(), ms);
    clock_.Pause(ms);
}

bool Simulator::Create(const char* name) {
    return IsValidCardName(name) && NewCard(name) != kNoSlot;
}

bool Simulator::Destroy(const char* name) {
    uint32_t number = 0;
    {
        std::lock_guard lock(mutex_);
        const auto found = names_.find(std::string_view(name == nullptr ? "" : name));
        if (found == names_.end()) return false;
        number = found->second;
        names_.erase(found);
    }
    CardHome& home = *cards_[number].load(std::memory_order_acquire);
    uint32_t open_slot = kNoSlot;
    {
        std::lock_guard lock(home.card.Lock());
        home.incarnation.fetch_add(1);
        open_slot = home.open_slot;
        if (open_slot != kNoSlot) {
            const uint64_t state = slots_[open_slot].load();
            slots_[open_slot].store(state & ~uint64_t{UINT32_MAX}, std::memory_order_release);
            home.open_slot = kNoSlot;
        }
        home.card.SetHook(nullptr, nullptr);
        home.card.State().replies.clear();
    }
    std::lock_guard lock(mutex_);
    if (open_slot != kNoSlot) free_slots_.push_back(open_slot);
    free_cards_.push_back(number);
    return true;
}

void Simulator::Reset() {
    std::vector<std::string> names;
    {
        std::lock_guard lock(mutex_);
        for (const auto& entry : names_) names.push_back(entry.first);
    }
    for (const std::string& name : names) Destroy(name.c_str());
    trace_.RestoreDefaults();
    trace_.Enable(true);
    clock_.Restart();
}

bool Simulator::Exists(const char* name) { return FindByName(name).home != nullptr; }

bool Simulator::IsOpen(const char* name) {
    const Found found = FindByName(name);
    if (found.home == nullptr) return false;
    std::lock_guard lock(found.home->card.Lock());
    return found.home->incarnation.load() == found.incarnation && found.home->open_slot != kNoSlot;
}

}  // namespace kynsim
