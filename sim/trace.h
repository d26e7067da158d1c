// The record of requests to virtual cards and of pauses, in order, in a ring
// of fixed size: at most a set number of events and a set number of bytes of
// their inputs and outputs. When either is full the oldest events make room
// and are counted as dropped. Storage is taken once, when the first event
// comes (or the capacity is set), and never per event.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "card_lock.h"
#include "kynsim.h"

namespace kynsim {

// One event as it is handed to Record: the bytes are the caller's until
// Record returns.
struct EventRecord {
    int32_t kind = KYN_SIM_EVENT_REQUEST;
    uint64_t time_us = 0;
    // The card's name, zero-padded to KYN_DEVICE_NAME_MAX + 1 bytes (the
    // card keeps it so); null for a pause.
    const char* card = nullptr;
    uint32_t code = 0;
    const uint8_t* input = nullptr;  // null when the request had none
    uint32_t input_length = 0;
    uint32_t output_length = 0;
    const uint8_t* output = nullptr;
    uint32_t bytes_written = 0;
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

    // Copies the event and its bytes into the ring. Never fails the caller:
    // an event that cannot be kept (no storage) is counted as dropped.
    void Record(const EventRecord& event) noexcept;
    void Clear() noexcept;
    size_t Length() const noexcept;
    uint64_t Dropped() const noexcept;
    // Empties the ring and sets its capacity; false when out of range or
    // when the storage cannot be had (the old capacity then stays).
    bool SetCapacity(size_t events, size_t bytes) noexcept;
    // Empties the ring and gives it the default capacity again.
    void RestoreDefaults() noexcept;
    // Copies event index (0 the oldest kept) into out, its bytes into the
    // caller's areas that out names.
    bool Copy(size_t index, KynSimEvent& out) const noexcept;
    std::string Describe() const;

private:
    struct Slot {
        int32_t kind;
        uint64_t time_us;
        std::array<char, KYN_DEVICE_NAME_MAX + 1> card;
        uint32_t code;
        uint32_t input_length;
        uint32_t output_length;
        uint32_t bytes_written;
        uint32_t pause_ms;
        int32_t os_error;
        const char* refusal;
        bool success;
        bool has_input;
        uint32_t input_held;   // bytes kept, from bytes_begin
        uint32_t output_held;  // bytes kept, after the input's
        uint64_t bytes_begin;  // position in the byte ring, counted from the first byte ever
    };

    bool Allocate() noexcept;
    size_t SlotOf(size_t index) const noexcept {
        const size_t slot = first_ + index;
        return slot < event_capacity_ ? slot : slot - event_capacity_;
    }
    const Slot& At(size_t index) const noexcept { return slots_[SlotOf(index)]; }
    void DropOldest() noexcept;
    void PutBytes(const uint8_t* bytes, size_t count) noexcept;
    void GetBytes(uint64_t position, uint8_t* bytes, size_t count) const noexcept;

    std::atomic<bool> enabled_{true};
    mutable FastMutex mutex_;
    size_t event_capacity_ = KYN_SIM_TRACE_DEFAULT_EVENTS;
    size_t byte_capacity_ = KYN_SIM_TRACE_DEFAULT_BYTES;
    // Left uninitialised until used, so pages are touched only as the ring fills.
    std::unique_ptr<Slot[]> slots_;
    std::unique_ptr<uint8_t[]> bytes_;
    size_t first_ = 0;  // slot of the oldest event
    size_t count_ = 0;
    uint64_t bytes_end_ = 0;  // position after the newest event's bytes
    size_t bytes_write_ = 0;  // the same position within the byte ring
    uint64_t dropped_ = 0;
};

}  // namespace kynsim
