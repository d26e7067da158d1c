// The record of requests to virtual cards and of pauses, in order: at most a
// set number of events and a set number of bytes of their inputs and outputs.
// When either is full the oldest events make room and are counted as dropped.
//
// It is kept in shards, one ring per group of threads, so that threads working
// on different cards never wait for each other to record: each thread records
// into its own shard under that shard's lock only. Every event carries an
// order stamp, read from a clock all cores share and raised where needed so that
// it is strictly greater than the stamp of the calling thread's previous event
// and of the same card's previous event. The one order the trace shows is that
// of the stamps: each card's events in the order the card answered them, each
// thread's in the order it made them, and events of different cards made at
// the same time by different threads in the order of their stamps (the shard's
// number decides a tie). The view of all shards is merged when it is read.
//
// Storage of a shard is taken once, when its first event comes, and never per
// event; reading merges into a list made when the trace changed since the last
// read.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

    // Copies the event and its bytes into the calling thread's shard. Never
    // fails the caller: an event that cannot be kept (no storage) is counted
    // as dropped. card_order is the stamp of the card's previous event, kept
    // by the card under its lock (which the caller holds); null for a pause.
    void Record(const EventRecord& event, uint64_t* card_order) noexcept;
    void Clear() noexcept;
    size_t Length() const noexcept;
    uint64_t Dropped() const noexcept;
    // Empties the trace and sets its capacity; false when out of range or
    // when the storage cannot be had (the old capacity then stays).
    bool SetCapacity(size_t events, size_t bytes) noexcept;
    // Empties the trace and gives it the default capacity again.
    void RestoreDefaults() noexcept;
    // Copies event index (0 the oldest kept) into out, its bytes into the
    // caller's areas that out names.
    bool Copy(size_t index, KynSimEvent& out) const noexcept;
    std::string Describe() const;

private:
    struct Slot {
        uint64_t order;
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

    // One shard: a ring of fixed size, which alone keeps as much as the whole
    // trace may show. Its members are guarded by mutex.
    struct Shard {
        mutable FastMutex mutex;
        size_t event_capacity = KYN_SIM_TRACE_DEFAULT_EVENTS;
        size_t byte_capacity = KYN_SIM_TRACE_DEFAULT_BYTES;
        // Left uninitialised until used, so pages are touched only as the ring fills.
        std::unique_ptr<Slot[]> slots;
        std::unique_ptr<uint8_t[]> bytes;
        size_t first = 0;  // slot of the oldest event
        size_t count = 0;
        uint64_t bytes_end = 0;  // position after the newest event's bytes
        size_t bytes_write = 0;  // the same position within the byte ring
        uint64_t recorded = 0;   // events handed to it since it was last emptied
        uint64_t changes = 0;    // raised by every change, so a reader knows its view is stale

        bool Allocate() noexcept;
        size_t SlotOf(size_t index) const noexcept {
            const size_t slot = first + index;
            return slot < event_capacity ? slot : slot - event_capacity;
        }
        const Slot& At(size_t index) const noexcept { return slots[SlotOf(index)]; }
        void Record(const EventRecord& event, uint64_t order) noexcept;
        void Empty() noexcept;
        void PutBytes(const uint8_t* bytes, size_t count) noexcept;
        void GetBytes(uint64_t position, uint8_t* bytes, size_t count) const noexcept;
    };

    // An event of the merged view: its shard and its place there.
    struct Entry {
        uint64_t order;
        uint32_t shard;
        uint32_t index;
    };

    static constexpr size_t kShards = 16;

    // Locks every shard, in their order, for as long as it lives.
    class AllShards {
    public:
        explicit AllShards(const Trace& trace) noexcept;
        ~AllShards();
        AllShards(const AllShards&) = delete;
        AllShards& operator=(const AllShards&) = delete;

    private:
        const Trace& trace_;
    };

    static size_t ThisThreadShard() noexcept;
    static uint64_t ClockReading() noexcept;
    static uint64_t NextOrder(uint64_t* card_order) noexcept;
    // Brings view_ up to the shards' contents; called with every shard locked.
    // False when the list cannot be had.
    bool Merge() const noexcept;
    uint64_t RecordedLocked() const noexcept;
    const Slot& SlotOf(const Entry& entry) const noexcept {
        return shards_[entry.shard].At(entry.index);
    }

    std::atomic<bool> enabled_{true};
    std::array<Shard, kShards> shards_;
    size_t event_capacity_ = KYN_SIM_TRACE_DEFAULT_EVENTS;  // under every shard's lock
    size_t byte_capacity_ = KYN_SIM_TRACE_DEFAULT_BYTES;
    // The merged view, oldest first, and the shards' change counts it was made from.
    mutable std::vector<Entry> view_;
    mutable std::array<uint64_t, kShards> view_changes_{};
    mutable bool view_valid_ = false;
};

}  // namespace kynsim
