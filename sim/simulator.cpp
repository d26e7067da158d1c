/*
 * Keeps the virtual cards by name and turns the handles given out for them back into cards. Open
 * appends a session and encodes its index as the handle; Request and Close decode it again.
 * Session slots are emptied but never removed or reused, so an old handle finds an empty slot and
 * not another card. The registry's mutex guards the card map, the sessions and each card's open
 * flag, while a card's own lock guards its state during a request. Request lets go of the first
 * before it takes the second, so a slow card does not hold up the others.
 */
#include "simulator.h"

#include <cstdint>
#include <cstring>

namespace kynsim {

namespace {

// Session index i is handed out as ((i + 1) << 4) | 2. System handles on
// Windows are multiples of four and POSIX opens none, so bit 1 tells them apart.
constexpr uintptr_t kTagMask = 0xF;
constexpr uintptr_t kTag = 0x2;

// The 1 added keeps the upper bits from being zero, which IsSimHandle relies on: index 0 becomes
// 0x12 and index 1 becomes 0x22.
kyn::DeviceHandle Encode(size_t index) {
    return reinterpret_cast<kyn::DeviceHandle>(((uintptr_t{index} + 1) << 4) | kTag);
}

// A handle below 16 wraps to the largest index, which the callers' range check then refuses.
size_t Decode(kyn::DeviceHandle handle) {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(handle) >> 4) - 1);
}

}  // namespace

// Never destroyed: a library unloading at process exit must not tear the cards
// down under a thread that may still be using them, nor depend on the order in
// which the runtime runs its exit-time destructors.
Simulator& Simulator::Instance() {
    static Simulator* const simulator = new Simulator;
    return *simulator;
}

// The prefix is matched with case. Looking one character past the limit is enough to tell that a
// name is too long without reading the rest.
bool Simulator::IsValidCardName(const char* name) noexcept {
    return name != nullptr && std::strncmp(name, "sim", 3) == 0 &&
           strnlen(name, KYN_DEVICE_NAME_MAX + 1) <= KYN_DEVICE_NAME_MAX;
}

// Looks at the bits alone: a handle that has been closed still passes, and CardOf finds out that
// its session is empty.
bool Simulator::IsSimHandle(kyn::DeviceHandle handle) noexcept {
    const auto bits = reinterpret_cast<uintptr_t>(handle);
    return (bits & kTagMask) == kTag && (bits >> 4) != 0;
}

kyn::DeviceHandle Simulator::Open(const char* name) {
    if (!IsValidCardName(name)) return nullptr;
    std::lock_guard lock(mutex_);
    auto& card = cards_[name];
    if (!card) card = std::make_shared<Card>(name);
    if (card->open) return nullptr;
    card->open = true;
    sessions_.push_back({card});
    return Encode(sessions_.size() - 1);
}

int32_t Simulator::Close(kyn::DeviceHandle handle) {
    std::lock_guard lock(mutex_);
    const size_t index = Decode(handle);
    if (index >= sessions_.size() || !sessions_[index].card) return 0;
    sessions_[index].card->open = false;
    sessions_[index].card.reset();
    return 1;
}

std::shared_ptr<Card> Simulator::CardOf(kyn::DeviceHandle handle) {
    std::lock_guard lock(mutex_);
    const size_t index = Decode(handle);
    return index < sessions_.size() ? sessions_[index].card : nullptr;
}

bool Simulator::Request(kyn::DeviceHandle handle, uint32_t code, const void* input,
                        uint32_t input_length, void* output, uint32_t output_length) {
    const std::shared_ptr<Card> card = CardOf(handle);
    if (!card) return false;  // a closed handle, or one of a destroyed card
    const auto* in = static_cast<const uint8_t*>(input);
    auto* out = static_cast<uint8_t*>(output);
    // Held across the answer and its record, so the trace shows the card's order.
    std::lock_guard lock(card->Lock());
    // Taken before the card answers, so the trace shows when the request began.
    const uint64_t started = clock_.NowMicros();
    const Answer answer = card->Handle(code, in, input_length, out, output_length);
    if (trace_.Enabled()) {
        TraceEvent event;
        event.kind = KYN_SIM_EVENT_REQUEST;
        event.time_us = started;
        event.card = card->Name();
        event.code = code;
        if (in != nullptr) event.input.assign(in, in + input_length);
        event.output_length = output_length;
        // Only the bytes the card wrote are recorded, not the rest of the caller's buffer.
        if (out != nullptr) event.output.assign(out, out + answer.bytes_written);
        event.success = answer.success;
        trace_.Record(std::move(event));
    }
    return answer.success;
}

void Simulator::Pause(uint32_t ms) {
    // Recorded before the wait, so the time stamp is the start of the pause.
    if (trace_.Enabled()) {
        TraceEvent event;
        event.kind = KYN_SIM_EVENT_PAUSE;
        event.time_us = clock_.NowMicros();
        event.pause_ms = ms;
        trace_.Record(std::move(event));
    }
    clock_.Pause(ms);
}

bool Simulator::Create(const char* name) {
    if (!IsValidCardName(name)) return false;
    std::lock_guard lock(mutex_);
    auto& card = cards_[name];
    if (card) return false;
    card = std::make_shared<Card>(name);
    return true;
}

// The caller must hold mutex_.
void Simulator::CloseSessionsOf(const Card& card) {
    for (Session& session : sessions_)
        if (session.card.get() == &card) session.card.reset();
}

bool Simulator::Destroy(const char* name) {
    std::lock_guard lock(mutex_);
    // The map compares with std::less<>, so the lookup needs no temporary std::string.
    const auto found = cards_.find(std::string_view(name == nullptr ? "" : name));
    if (found == cards_.end()) return false;
    // The map's own pointer keeps the card alive while its sessions let go; it has to be erased
    // last. A request already under way holds another pointer and finishes on the detached card.
    CloseSessionsOf(*found->second);
    found->second->open = false;
    cards_.erase(found);
    return true;
}

void Simulator::Reset() {
    {
        std::lock_guard lock(mutex_);
        for (auto& [name, card] : cards_) {
            CloseSessionsOf(*card);
            card->open = false;
        }
        // sessions_ is kept, so handles from before the reset stay dead and new ones get new
        // numbers.
        cards_.clear();
    }
    trace_.Clear();
    trace_.Enable(true);
    clock_.Restart();
}

std::shared_ptr<Card> Simulator::Find(const char* name) {
    if (name == nullptr) return nullptr;
    std::lock_guard lock(mutex_);
    const auto found = cards_.find(std::string_view(name));
    return found == cards_.end() ? nullptr : found->second;
}

bool Simulator::IsOpen(const char* name) {
    // Find locks mutex_ itself, so it must return before the lock below. A card destroyed in
    // between has had its flag cleared and reads as closed.
    const std::shared_ptr<Card> card = Find(name);
    std::lock_guard lock(mutex_);
    return card && card->open;
}

}  // namespace kynsim
