// The record of requests to virtual cards and of pauses, in order: at most a
// set number of events and a set number of bytes of their inputs and outputs.
// When either is full the oldest events make room and are counted as dropped.
//
// It is kept in shards, one ring per thread, so that threads never wait for
// each other to record and never write to the same cache line: a thread takes
// a shard of its own when it first records and gives it back when it ends
// (on Windows it keeps it).
// Only that thread writes the shard, with plain stores and no lock (threads
// beyond kShards at once share one more shard under a lock). Every event carries an
// order stamp, read from a clock all cores share and raised where needed so that
// it is strictly greater than the stamp of the calling thread's previous event
// and of the same card's previous event (a thread that is the only one holding
// a shard counts on from its last stamp without reading the clock, which it
// never runs ahead of). The one order the trace shows is that
// of the stamps: each card's events in the order the card answered them, each
// thread's in the order it made them, and events of different cards made at
// the same time by different threads in the order of their stamps (the shard's
// number decides a tie).
//
// An event is one fixed slot of eight words and, for a request, a run of words
// in the shard's word ring: the card's name, then the bytes kept of its input
// and output. A run equal to the shard's newest one (a poll that read the
// same as the poll before) is not written again; the slot points at the newest
// one. Nothing is formatted and nothing is allocated per event: the slot's
// storage is taken when the shard first records, and text is made when the
// trace is read.
//
// A read copies what the view shows out of the rings into a list of its own,
// made again only when some shard has recorded since: a writer moves its
// shard's tail past the events it is about to overwrite before it writes, so
// the reader, checking the tail after its copy, keeps only events that were
// whole. Reads, clears and changes of capacity are serialised by one mutex
// that writers take only to adopt storage.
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
    Trace() = default;
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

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

    // The thread's shard, given back when the thread ends; public for the
    // thread-local holder only.
    struct ThreadState;

private:
    static constexpr size_t kSlotWords = 8;
    static constexpr size_t kNameBytes = KYN_DEVICE_NAME_MAX + 1;
    static constexpr size_t kNameWords = (kNameBytes + 7) / 8;
    // Requests whose name and bytes fit here are built in place, so a run
    // equal to the newest one costs a comparison and no store.
    static constexpr size_t kSmallRunWords = kNameWords + 32;
    static constexpr size_t kSlotsAhead = 16;
    static constexpr size_t kRunWordsAhead = 64;

    // The rings of one shard, of one capacity. Left uninitialised until used,
    // so pages are touched only as the rings fill.
    struct LineFree {
        void operator()(uint64_t* words) const noexcept;
    };
    // Words on whole cache lines, so a slot is one line.
    using Lines = std::unique_ptr<uint64_t[], LineFree>;
    static Lines NewLines(size_t words) noexcept;

    struct Storage {
        size_t events = 0;      // slots
        size_t byte_limit = 0;  // bytes of inputs and outputs the shard keeps
        size_t words = 0;       // of the word ring: enough for every kept event's run
        Lines slots;
        Lines ring;

        static std::unique_ptr<Storage> Make(size_t events, size_t bytes) noexcept;
    };

    struct alignas(64) Shard {
        // The writer's own state: only the thread that holds the shard (or,
        // for the shared shard, the holder of shared_mutex_) touches it.
        // storage is changed only under the trace's mutex, so readers may read
        // it there.
        Storage* storage = nullptr;
        uint64_t stored = 0;          // the writer's copy of head
        uint64_t oldest = 0;          // the writer's copy of tail
        size_t head_slot = 0;         // slot of event stored
        size_t tail_slot = 0;         // slot of event oldest
        uint64_t kept_bytes = 0;      // input and output bytes of the events from oldest on
        size_t run_end = 0;           // word after the newest run
        size_t last_run = 0;          // where the newest run begins
        bool last_run_whole = false;  // there is one, and it does not wrap
        size_t last_input_held = 0;
        size_t last_output_held = 0;

        // Read by readers.
        std::atomic<uint64_t> head{0};  // events stored since the shard was made
        std::atomic<uint64_t> tail{0};  // the oldest event that may still be whole
        std::atomic<uint64_t> lost{0};  // events that found no storage
        // Storage of a new capacity, waiting for the writer to take it; the
        // shard reads as empty meanwhile. Written under the trace's mutex.
        std::atomic<Storage*> pending{nullptr};
        std::atomic<bool> held{false};  // a thread has taken the shard

        // The readers', under the trace's mutex: the shard as of the last clear.
        uint64_t cleared_head = 0;
        uint64_t cleared_lost = 0;
    };

    // An event of the merged view, copied out of its shard.
    struct Shot {
        uint64_t order = 0;
        uint32_t shard = 0;
        uint64_t index = 0;  // in its shard
        uint64_t words[kSlotWords] = {};
        size_t bytes_at = 0;  // of its name, input and output in view_bytes_
    };

    // An event found in a shard, before the view keeps or leaves it.
    struct Entry {
        uint64_t order;
        uint32_t shard;
        uint64_t index;
        size_t held;
    };

    static constexpr size_t kShards = 16;
    static constexpr size_t kSharedShard = kShards;  // for threads beyond kShards at once

    ThreadState& ThisThread() noexcept;
    void Attach(ThreadState& me) noexcept;
    static uint64_t ClockReading() noexcept;
    // Inlined into Record, its one caller; the rare taking of storage is not.
    [[gnu::always_inline]] inline void Write(Shard& shard, const EventRecord& event,
                                             uint64_t order) noexcept;
    [[gnu::noinline]] bool TakeStorage(Shard& shard) noexcept;
    static bool SameAsLastRun(const Shard& shard, const EventRecord& event, size_t input_held,
                              size_t output_held) noexcept;
    static uint64_t WriteRun(Shard& shard, const EventRecord& event, size_t input_held,
                             size_t output_held) noexcept;
    // Takes pending storage, or the first storage; under mutex_. False when none can be had.
    bool Adopt(Shard& shard) const noexcept;
    static void Install(Shard& shard, std::unique_ptr<Storage> storage) noexcept;
    // Brings view_ up to the shards' contents; called under mutex_. False
    // when the list cannot be had.
    bool Merge() const noexcept;
    void Gather(size_t s, uint64_t head, std::vector<Entry>& entries) const;
    void CopyOut(const Entry& entry) const;
    bool Fresh() const noexcept;
    void ClearLocked() noexcept;
    void Fill(const Shot& shot, KynSimEvent& out, const uint8_t*& bytes) const noexcept;

    // Read on every request and every event, written rarely: none of it
    // shares a line with what a writer writes per event.
    alignas(64) std::atomic<bool> enabled_{true};
    mutable bool view_valid_ = false;
    // Threads that hold a shard: written when a thread first records and when it ends.
    std::atomic<uint32_t> holders_{0};
    // The readers', under mutex_: the capacity, and the merged view, oldest
    // first, with its bytes and the shards' heads it was made from.
    size_t event_capacity_ = KYN_SIM_TRACE_DEFAULT_EVENTS;
    size_t byte_capacity_ = KYN_SIM_TRACE_DEFAULT_BYTES;
    mutable uint64_t view_recorded_ = 0;
    mutable std::vector<Shot> view_;
    mutable std::vector<uint8_t> view_bytes_;
    mutable std::array<uint64_t, kShards + 1> view_heads_{};
    mutable std::array<uint64_t, kShards + 1> view_lost_{};
    FastMutex shared_mutex_;  // the writers of the shared shard
    mutable FastMutex mutex_;
    std::array<Shard, kShards + 1> shards_;  // each on lines of its own
};

}  // namespace kynsim
