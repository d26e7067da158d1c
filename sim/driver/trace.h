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
// in the shard's word ring: the card's name, in as few words as it fills, then
// the bytes kept of its input and output. A run equal to the shard's newest one
// (a poll that read the same as the poll before) is not written again; the slot
// points at the newest one. A poll loop repeats itself: the same request, the
// same answer and the same pause, each a fixed time after the one a period of
// one or two events before it. Such events are kept as one repeat slot after
// the slots of the events they repeat, with their count and the time between
// periods; a read gives every one of them back as if it had a slot of its own.
// When a poll's answer changes, the new answer takes a slot and the repeat slot
// after it holds the loop's pause itself, so that the loop goes on in two
// slots, not three (fewer lines written, and fewer pages touched by a fresh
// trace). Nothing is formatted and nothing is allocated per event: the slot's
// storage is taken when the shard first records, and text is made when the
// trace is read.
//
// A read copies what the view shows out of the rings into a list of its own,
// made again only when some shard has recorded since: a writer moves its
// shard's tail past the events it is about to overwrite before it writes, so
// the reader, checking the tail after its copy, keeps only events that were
// whole. A repeat slot and the slots it repeats leave the ring together. Reads, clears and changes
// of capacity are serialised by one mutex that writers take only to adopt storage.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "card_lock.h"
#include "kynsim.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace kynsim {

// One event as it is handed to Record: the bytes are the caller's until
// Record returns.
struct EventRecord {
    int32_t kind = KYN_SIM_EVENT_REQUEST;
    uint64_t time_us = 0;
    // The card's name, zero-padded to KYN_DEVICE_NAME_MAX + 1 bytes (the
    // card keeps it so); null for a pause.
    const char* card = nullptr;
    // Changes whenever that name does, and no two names share one; 0 when
    // not known, and then the names themselves are compared.
    uint64_t card_id = 0;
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

    // The shard a thread records into, and the stamp of its newest event;
    // opaque to callers. Kept trivial, so that the request path reaches it
    // without a guard; a second thread-local object gives the shard back
    // when the thread ends, for the next thread to take.
    struct Shard;
    struct ThreadState {
        Trace* trace;
        Shard* shard;
        bool shared;
        uint64_t order;

        void Release() noexcept;
    };
    // Copies the event and its bytes into the calling thread's shard, with a
    // stamp after the card's previous event: card_order is that event's stamp,
    // kept by the card under its lock (which the caller holds). Never
    // fails the caller: an event that cannot be kept (no storage) is counted
    // as dropped. Inline, so that an event its thread's repeat expects costs a
    // few comparisons and a count where it is made, before any stamp is taken.
    void Record(const EventRecord& event, uint64_t* card_order) noexcept {
        if (!CountsRequest(event, card_order)) RecordSlowly(event, card_order);
    }
    // A pause of the calling thread, recorded as Record would.
    void RecordPause(uint64_t time_us, uint32_t ms) noexcept {
        if (!CountsPause(time_us, ms)) RecordPauseSlowly(time_us, ms);
    }
    // Record's two halves, for a caller that makes the event only when it
    // must: the short path of a poll loop, true when the event is the one the
    // calling thread's repeat expects next and so has been counted (false,
    // with nothing changed, when it must be recorded in full), and the full one.
    // The short path is inlined where it is used, with everything it calls: a
    // call on it costs as much as its comparisons.
    [[gnu::always_inline, gnu::flatten]] inline bool CountsRequest(const EventRecord& event,
                                                                   uint64_t* card_order) noexcept;
    [[gnu::always_inline, gnu::flatten]] inline bool CountsPause(uint64_t time_us,
                                                                 uint32_t ms) noexcept;
    [[gnu::noinline]] void RecordSlowly(const EventRecord& event, uint64_t* card_order) noexcept;
    [[gnu::noinline]] void RecordPauseSlowly(uint64_t time_us, uint32_t ms) noexcept;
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
    // Keeps every event in a slot of its own, as the reference the repeat
    // slots are tested against; before anything is recorded.
    void KeepEveryEventForTests(bool on) noexcept { every_event_ = on; }
    // Slots written into all shards since the trace was made.
    uint64_t SlotsWrittenForTests() const noexcept {
        uint64_t slots = 0;
        for (const Shard& shard : shards_)
            slots += shard.head_slots.load(std::memory_order_acquire);
        return slots;
    }

    // Gives back the calling thread's shard, when the thread ends.
    static void ReleaseThisThread() noexcept;

private:
    // Constant-initialised, so that it is reached without a guard, and taken
    // by reference once per event.
    static constinit thread_local ThreadState this_thread;
    // Its address, computed once per event: the compiler would otherwise look
    // the thread-local up again at every use.
    static ThreadState* ThisThreadState() noexcept {
        ThreadState* me = &this_thread;
#if defined(__GNUC__)
        asm("" : "+r"(me));
#endif
        return me;
    }

    static constexpr size_t kSlotWords = 8;
    static constexpr size_t kNameBytes = KYN_DEVICE_NAME_MAX + 1;
    static constexpr size_t kNameWords = (kNameBytes + 7) / 8;
    // Requests whose name and bytes fit here are built in place, so a run
    // equal to the newest one costs a comparison and no store.
    static constexpr size_t kSmallRunWords = kNameWords + 32;
    static constexpr size_t kSlotsAhead = 16;
    static constexpr size_t kRunWordsAhead = 64;
    // A repeat's period is one event or two. Its pattern's requests keep at
    // most kRepeatBytes each, so a repeat and its pattern, leaving the ring
    // together, hold at most kGroupBytes more than the oldest event the trace
    // must still show would alone; kGroupSlots slots more keep as many events.
    static constexpr uint32_t kMaxPeriod = 2;
    static constexpr size_t kRepeatBytes = 256;
    static constexpr size_t kGroupBytes = kMaxPeriod * kRepeatBytes;
    static constexpr size_t kGroupSlots = kMaxPeriod + 1;

    // The rings of one shard, of one capacity. Left uninitialised until used,
    // so pages are touched only as the rings fill.
    struct LineFree {
        void operator()(uint64_t* words) const noexcept;
    };
    // Words on whole cache lines, so a slot is one line.
    using Lines = std::unique_ptr<uint64_t[], LineFree>;
    static Lines NewLines(size_t words) noexcept;

    struct Storage {
        size_t events = 0;      // the most events the shard must keep
        size_t byte_limit = 0;  // bytes of inputs and outputs an event keeps at most
        size_t slot_count = 0;  // events + kGroupSlots
        size_t byte_room = 0;   // byte_limit + kGroupBytes: what the slots' runs may hold
        size_t words = 0;       // of the word ring: enough for every kept slot's run
        Lines slots;
        Lines ring;
        // The stamps of repeated events whose stamps do not count on one by
        // one (threads recording side by side), the newest `events` of them.
        Lines stamps;

        static std::unique_ptr<Storage> Make(size_t events, size_t bytes) noexcept;
    };

    // The writer's view of the repeat the shard's newest slot holds: what the
    // next event must be to be counted in it.
    struct Repeat {
        // The stamp of its first event: when its stamps count on one by one,
        // the next event's is first_order + count.
        uint64_t first_order = 0;
        uint64_t count = 0;
        uint64_t gap = 0;  // time from one period to the next
        uint64_t* count_word = nullptr;
        // Per event of the pattern: the time its next repetition has, and
        // the words it must match.
        std::array<uint64_t, kMaxPeriod> time{};
        std::array<uint64_t, kMaxPeriod> flags{};
        std::array<uint64_t, kMaxPeriod> lengths{};
        std::array<uint64_t, kMaxPeriod> written{};
        std::array<uint64_t, kMaxPeriod> refusal{};
        uint32_t period = 1;
        uint32_t next = 0;  // the pattern's event the next one repeats
        bool active = false;
        bool stamped = false;  // each event's stamp is kept in the stamp ring
    };

    // A poll loop's pause, as the loop's repeat expected it when the answer
    // changed: if it comes, the new answer and it make a repeat at once.
    struct LoopPause {
        uint64_t time = 0;
        uint64_t written = 0;  // its milliseconds << 32
        uint64_t gap = 0;      // the loop's period
        bool armed = false;
    };

    // One event's words before they are stored, made once for the repeat
    // checks and the slot.
    struct Packed {
        uint64_t flags;
        uint64_t lengths;
        uint64_t written;
        uint64_t refusal;
        size_t input_held;
        size_t output_held;
    };

public:  // named by ThreadState; nothing outside the trace reaches into it
    struct alignas(64) Shard {
        // The writer's own state: only the thread that holds the shard (or,
        // for the shared shard, the holder of shared_mutex_) touches it.
        // storage is changed only under the trace's mutex, so readers may read
        // it there.
        Storage* storage = nullptr;
        uint64_t recorded = 0;                // the writer's copy of head
        uint64_t slots = 0;                   // slots written since the shard was made
        uint64_t oldest = 0;                  // the oldest slot kept: the writer's copy of tail
        size_t head_slot = 0;                 // where slot `slots` goes
        size_t tail_slot = 0;                 // where slot `oldest` is
        uint64_t kept_bytes = 0;              // input and output bytes of the kept slots
        size_t run_end = 0;                   // word after the newest run
        size_t last_run = 0;                  // where the newest run begins
        const uint8_t* last_bytes = nullptr;  // and where its bytes begin, after the name
        size_t last_input_held = 0;
        size_t last_output_held = 0;
        uint64_t last_card_id = 0;  // of the newest run's name
        // Repeat slots in the ring: while there are none, no slot leaves with another.
        uint64_t repeats_kept = 0;
        uint64_t stamps_written = 0;  // into the stamp ring since the storage was installed
        size_t stamp_at = 0;          // where the next one goes

        // Read by readers.
        std::atomic<uint64_t> head{0};        // events stored since the shard was made
        std::atomic<uint64_t> head_slots{0};  // slots written, published before head
        std::atomic<uint64_t> tail{0};        // the oldest slot that may still be whole
        std::atomic<uint64_t> lost{0};        // events that found no storage
        // Stamps that may have been written, moved past a stamp before it is
        // written over, as tail is for slots.
        std::atomic<uint64_t> stamps_published{0};
        // Storage of a new capacity, waiting for the writer to take it; the
        // shard reads as empty meanwhile. Written under the trace's mutex.
        std::atomic<Storage*> pending{nullptr};

        // The readers', under the trace's mutex: the shard as of the last clear.
        uint64_t cleared_head = 0;
        uint64_t cleared_lost = 0;

        // The writer's again, after the readers' words so that nothing pads.
        Repeat repeat;
        LoopPause loop;
        uint32_t plain_slots = 0;     // slots of single events at the head, up to kMaxPeriod
        bool last_run_whole = false;  // there is one, and it does not wrap

        std::atomic<bool> held{false};  // a thread has taken the shard
    };

private:
    // An event of the merged view, copied out of its shard: its slot's words,
    // or, for one counted in a repeat slot, the words of the event it repeats
    // with its own stamp and time.
    struct Shot {
        uint64_t order = 0;
        uint32_t shard = 0;
        uint64_t slot = 0;  // in its shard
        uint64_t words[kSlotWords] = {};
        uint32_t input_held = 0;  // at most the byte limit, itself under 4 GiB
        uint32_t output_held = 0;
        size_t bytes_at = 0;  // of its name, input and output in view_bytes_
    };

    // An event found in a shard, before the view keeps or leaves it.
    struct Entry {
        uint64_t order;
        uint32_t shard;
        uint64_t slot;
        // 0 for an event with a slot of its own, else its place in the repeat + 1.
        uint64_t repetition;
        uint64_t stamp;  // its place in the stamp ring + 1, or 0
        size_t held;
    };

    static constexpr size_t kShards = 16;
    static constexpr size_t kSharedShard = kShards;  // for threads beyond kShards at once

    ThreadState& ThisThread() noexcept;
    [[gnu::noinline]] void Attach(ThreadState& me) noexcept;
    uint64_t StampAfter(const ThreadState& me) const noexcept;
    uint64_t StampFor(const ThreadState& me, const uint64_t* card_order) const noexcept;
    static void KeepOrder(ThreadState& me, uint64_t* card_order, uint64_t order) noexcept;
    uint64_t NextOrder(ThreadState& me, uint64_t* card_order) const noexcept;
    Shard* CountingShard(const ThreadState& me) const noexcept;
    static constexpr uint64_t kPauseFlags = uint64_t{KYN_SIM_EVENT_PAUSE} << 32;
    void Write(ThreadState& me, const EventRecord& event, uint64_t order) noexcept;
    static uint64_t ClockReading() noexcept;
    // The steps of a slot are inlined into WriteToShard; the rare taking of
    // storage and eviction are not.
    [[gnu::always_inline]] inline void WriteToShard(Shard& shard, const EventRecord& event,
                                                    uint64_t order) noexcept;
    [[gnu::noinline]] bool TakeStorage(Shard& shard) noexcept;
    static Packed Pack(const EventRecord& event, size_t byte_limit) noexcept;
    static bool ExtendsRepeat(Shard& shard, const EventRecord& event, uint64_t order) noexcept;
    // Event i of the repeat's pattern at its next time, as Pack makes its words;
    // and a stamp the repeat can keep.
    static bool Matches(const Repeat& repeat, uint32_t i, uint64_t time_us, uint64_t flags,
                        uint64_t lengths, uint64_t written, uint64_t refusal) noexcept;
    static bool StampFits(const Repeat& repeat, uint64_t order) noexcept;
    static bool RepeatExpects(const Shard& shard, uint64_t order, uint64_t time_us, uint64_t flags,
                              uint64_t lengths, uint64_t written, uint64_t refusal) noexcept;
    static void CountRepeat(Shard& shard, uint64_t order) noexcept;
    static void KeepStamp(Shard& shard, uint64_t order) noexcept;
    static uint64_t FlagsOf(const EventRecord& event) noexcept;
    static uint64_t LengthsOf(const EventRecord& event) noexcept;
    static uint64_t WrittenOf(const EventRecord& event) noexcept;
    static bool SameBytes(const uint8_t* a, const uint8_t* b, size_t length) noexcept;
    static bool SameName(Shard& shard, const EventRecord& event) noexcept;
    [[gnu::noinline]] static bool SameNameBytes(const Shard& shard,
                                                const EventRecord& event) noexcept;
    static size_t NameWordsOf(const char* card) noexcept;
    static bool StartsRepeat(Shard& shard, const EventRecord& event, uint64_t order,
                             const Packed& packed) noexcept;
    static bool PatternRepeatable(const Shard& shard, uint32_t period) noexcept;
    static void ArmLoopPause(Shard& shard, const EventRecord& event, const Packed& packed) noexcept;
    static bool ContinuesLoop(const Shard& shard, const EventRecord& event,
                              const Packed& packed) noexcept;
    static void BeginLoopRepeat(Shard& shard, uint64_t order, const Packed& packed) noexcept;
    static void ExpectAgain(Repeat& repeat, uint32_t i, const uint64_t* slot,
                            uint64_t after) noexcept;
    static void OpenRepeat(Shard& shard, uint64_t order, bool stamped, uint64_t gap, uint64_t shape,
                           uint64_t pause_written, uint64_t pause_time) noexcept;
    template <typename SlotWords>
    static bool RepeatedEvent(const uint64_t* repeat, uint64_t slot, uint64_t m,
                              SlotWords slot_words, uint64_t* event) noexcept;
    static void BeginRepeat(Shard& shard, const EventRecord& event, uint64_t order, uint32_t period,
                            bool stamped) noexcept;
    [[gnu::always_inline]] static inline void MakeRoom(Shard& shard, size_t needed) noexcept;
    [[gnu::noinline]] static void Evict(Shard& shard, size_t needed) noexcept;
    [[gnu::always_inline]] static inline void WriteSlot(Shard& shard, const EventRecord& event,
                                                        uint64_t order,
                                                        const Packed& packed) noexcept;
    static void Publish(Shard& shard) noexcept;
    static bool HoldsNewestRun(Shard& shard, const EventRecord& event) noexcept;
    static bool HoldsNewestBytes(const Shard& shard, const EventRecord& event) noexcept;
    static bool SameAsLastRun(Shard& shard, const EventRecord& event, size_t input_held,
                              size_t output_held) noexcept;
    static uint64_t WriteRun(Shard& shard, const EventRecord& event, size_t input_held,
                             size_t output_held) noexcept;
    // Takes pending storage, or the first storage; under mutex_. False when none can be had.
    bool Adopt(Shard& shard) const noexcept;
    static void Install(Shard& shard, std::unique_ptr<Storage> storage) noexcept;
    // Brings view_ up to the shards' contents; called under mutex_. False
    // when the list cannot be had.
    bool Merge() const noexcept;
    class Taking;  // one shard's events as Gather takes them
    void Gather(size_t s, uint64_t head, std::vector<Entry>& entries) const;
    void CopyOut(const Entry& entry) const;
    bool Fresh() const noexcept;
    void ClearLocked() noexcept;
    void Fill(const Shot& shot, KynSimEvent& out, const uint8_t*& bytes) const noexcept;

    // Read on every request and every event, written rarely: none of it
    // shares a line with what a writer writes per event.
    alignas(64) std::atomic<bool> enabled_{true};
    mutable bool view_valid_ = false;
    bool every_event_ = false;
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

// A reading of a clock that every core shares: the processor's time-stamp
// counter where there is one (a few nanoseconds, against tens for the system's
// monotonic clock), else the monotonic clock in nanoseconds.
inline uint64_t Trace::ClockReading() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
#endif
}

// The clock's reading, raised past the thread's and the card's previous stamps,
// so that both orders are strict whatever the clock's resolution, and hold even
// where the cores' counters differ a little. A thread that holds the only shard
// held has no other thread's events to be ordered against, and counts on from
// its last stamp without reading the clock: a stamp so counted is never ahead
// of the clock (an event takes longer than one tick), so a thread that starts
// to record later still stamps after it.
inline uint64_t Trace::StampAfter(const ThreadState& me) const noexcept {
    const uint64_t order = me.order + 1;
    if (holders_.load(std::memory_order_relaxed) == 1) return order;
    return std::max(ClockReading(), order);
}

// The stamp the next event takes, after the thread's and, for a request, the
// card's (card_order; null for a pause): nothing changes until KeepOrder.
inline uint64_t Trace::StampFor(const ThreadState& me, const uint64_t* card_order) const noexcept {
    const uint64_t order = StampAfter(me);
    return card_order == nullptr ? order : std::max(order, *card_order + 1);
}

inline void Trace::KeepOrder(ThreadState& me, uint64_t* card_order, uint64_t order) noexcept {
    if (card_order != nullptr) *card_order = order;
    me.order = order;
}

inline uint64_t Trace::NextOrder(ThreadState& me, uint64_t* card_order) const noexcept {
    const uint64_t order = StampFor(me, card_order);
    KeepOrder(me, card_order, order);
    return order;
}

inline Trace::ThreadState& Trace::ThisThread() noexcept {
    ThreadState& me = *ThisThreadState();
    if (me.trace != this) Attach(me);
    return me;
}

// An event's fields as its slot keeps them, two to a word: code | kind << 32 |
// success << 40 | has input << 41 | has output << 42 | has a card << 43; the
// lengths; the bytes written | (the pause's milliseconds, or the os error) << 32.
inline uint64_t Trace::FlagsOf(const EventRecord& event) noexcept {
    return uint64_t{event.code} | uint64_t{static_cast<uint32_t>(event.kind) & 0xFF} << 32 |
           (event.success ? uint64_t{1} : 0) << 40 |
           (event.input != nullptr ? uint64_t{1} : 0) << 41 |
           (event.output != nullptr ? uint64_t{1} : 0) << 42 |
           (event.card != nullptr ? uint64_t{1} : 0) << 43;
}
inline uint64_t Trace::LengthsOf(const EventRecord& event) noexcept {
    return uint64_t{event.input_length} | uint64_t{event.output_length} << 32;
}
inline uint64_t Trace::WrittenOf(const EventRecord& event) noexcept {
    const uint32_t note =
        event.kind == KYN_SIM_EVENT_PAUSE ? event.pause_ms : static_cast<uint32_t>(event.os_error);
    return uint64_t{event.bytes_written} | uint64_t{note} << 32;
}

// Bytes compared a word at a time: the sizes here are a few words, too few for a call.
inline bool Trace::SameBytes(const uint8_t* a, const uint8_t* b, size_t length) noexcept {
    if (length == 0) return true;  // a poll with no input
    if (length == 4) {             // a flag word, the most frequent poll
        uint32_t x = 0;
        uint32_t y = 0;
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        return x == y;
    }
    size_t at = 0;
    for (; at + 8 <= length; at += 8) {
        uint64_t x = 0;
        uint64_t y = 0;
        std::memcpy(&x, a + at, 8);
        std::memcpy(&y, b + at, 8);
        if (x != y) return false;
    }
    if (at + 4 <= length) {
        uint32_t x = 0;
        uint32_t y = 0;
        std::memcpy(&x, a + at, 4);
        std::memcpy(&y, b + at, 4);
        if (x != y) return false;
        at += 4;
    }
    for (; at < length; ++at)
        if (a[at] != b[at]) return false;
    return true;
}

// The newest run's name is the event's: known from the card's name number,
// else compared, and then that number tells it from now on (a card made again
// under the same name has a new one).
inline bool Trace::SameName(Shard& shard, const EventRecord& event) noexcept {
    if (event.card_id != 0 && event.card_id == shard.last_card_id) return true;
    if (!SameNameBytes(shard, event)) return false;
    shard.last_card_id = event.card_id;
    return true;
}

// The event has the newest run's name, and the bytes it holds, as many as
// the run holds, are the run's.
inline bool Trace::HoldsNewestRun(Shard& shard, const EventRecord& event) noexcept {
    return SameName(shard, event) && HoldsNewestBytes(shard, event);
}
inline bool Trace::HoldsNewestBytes(const Shard& shard, const EventRecord& event) noexcept {
    const uint8_t* run = shard.last_bytes;
    return SameBytes(run, event.input, shard.last_input_held) &&
           SameBytes(run + shard.last_input_held, event.output, shard.last_output_held);
}

// The event is the one the repeat expects next: the same fields as the
// pattern's event it repeats, at that event's time plus a whole number of
// periods, with the next stamp.
inline bool Trace::RepeatExpects(const Shard& shard, uint64_t order, uint64_t time_us,
                                 uint64_t flags, uint64_t lengths, uint64_t written,
                                 uint64_t refusal) noexcept {
    const Repeat& repeat = shard.repeat;
    return repeat.active && StampFits(repeat, order) &&
           shard.pending.load(std::memory_order_relaxed) == nullptr &&
           Matches(repeat, repeat.next, time_us, flags, lengths, written, refusal);
}

inline bool Trace::Matches(const Repeat& repeat, uint32_t i, uint64_t time_us, uint64_t flags,
                           uint64_t lengths, uint64_t written, uint64_t refusal) noexcept {
    return time_us == repeat.time[i] && flags == repeat.flags[i] && lengths == repeat.lengths[i] &&
           written == repeat.written[i] && refusal == repeat.refusal[i];
}

// Stamps that count on one by one follow from the repeat's first; any
// others are kept one by one.
inline bool Trace::StampFits(const Repeat& repeat, uint64_t order) noexcept {
    return repeat.stamped || order == repeat.first_order + repeat.count;
}

// The stamp of a repeated event that does not follow from the one before:
// the count of stamps moves on before the place is written over.
inline void Trace::KeepStamp(Shard& shard, uint64_t order) noexcept {
    const Storage& storage = *shard.storage;
    shard.stamps_published.store(shard.stamps_written + 1, std::memory_order_relaxed);
    std::atomic_ref<uint64_t>(storage.stamps[shard.stamp_at])
        .store(order, std::memory_order_release);
    ++shard.stamps_written;
    shard.stamp_at = shard.stamp_at + 1 == storage.events ? 0 : shard.stamp_at + 1;
}

// Then it costs a count and no new line (a word for its stamp, when the
// stamps do not count on one by one).
inline void Trace::CountRepeat(Shard& shard, uint64_t order) noexcept {
    Repeat& repeat = shard.repeat;
    if (repeat.stamped) KeepStamp(shard, order);
    ++repeat.count;
    std::atomic_ref<uint64_t>(*repeat.count_word).store(repeat.count, std::memory_order_release);
    const uint32_t i = repeat.next;
    repeat.time[i] += repeat.gap;
    static_assert(kMaxPeriod == 2, "a period of one event stays put, of two flips");
    repeat.next = i ^ (repeat.period - 1);
    shard.head.store(++shard.recorded, std::memory_order_release);
}

// A request the repeat expects also has the name and bytes of the newest run,
// which the pattern's requests hold.
inline bool Trace::ExtendsRepeat(Shard& shard, const EventRecord& event, uint64_t order) noexcept {
    if (!RepeatExpects(shard, order, event.time_us, FlagsOf(event), LengthsOf(event),
                       WrittenOf(event), std::bit_cast<uintptr_t>(event.refusal))) {
        return false;
    }
    // The same lengths as the pattern's, so the same bytes held as the run's.
    if (event.card != nullptr && !HoldsNewestRun(shard, event)) return false;
    CountRepeat(shard, order);
    return true;
}

// The shard the calling thread holds alone, when its repeat may count: the
// shared shard's writers ask under its lock, and storage waiting to be taken
// ends every repeat.
inline Trace::Shard* Trace::CountingShard(const ThreadState& me) const noexcept {
    if (me.trace != this || me.shared) return nullptr;
    Shard* shard = me.shard;
    if (!shard->repeat.active || shard->pending.load(std::memory_order_relaxed) != nullptr)
        return nullptr;
    return shard;
}

// A card's name is known here by its number alone: one still to be learnt
// takes the full path, which compares the names' bytes.
inline bool Trace::CountsRequest(const EventRecord& event, uint64_t* card_order) noexcept {
    ThreadState& me = *ThisThreadState();
    Shard* const shard = CountingShard(me);
    if (shard == nullptr || card_order == nullptr || event.card == nullptr) return false;
    const Repeat& repeat = shard->repeat;
    if (!Matches(repeat, repeat.next, event.time_us, FlagsOf(event), LengthsOf(event),
                 WrittenOf(event), std::bit_cast<uintptr_t>(event.refusal)) ||
        event.card_id == 0 || event.card_id != shard->last_card_id ||
        !HoldsNewestBytes(*shard, event)) {
        return false;
    }
    const uint64_t order = StampFor(me, card_order);
    if (!StampFits(repeat, order)) return false;
    KeepOrder(me, card_order, order);
    CountRepeat(*shard, order);
    return true;
}

inline bool Trace::CountsPause(uint64_t time_us, uint32_t ms) noexcept {
    ThreadState& me = *ThisThreadState();
    Shard* const shard = CountingShard(me);
    if (shard == nullptr) return false;
    // A pause has no lengths, bytes or refusal, and a pattern's pause none
    // either: its time, its kind and its milliseconds are all to compare.
    const Repeat& repeat = shard->repeat;
    const uint32_t i = repeat.next;
    if (time_us != repeat.time[i] || repeat.flags[i] != kPauseFlags ||
        repeat.written[i] != uint64_t{ms} << 32) {
        return false;
    }
    const uint64_t order = StampFor(me, nullptr);
    if (!StampFits(repeat, order)) return false;
    KeepOrder(me, nullptr, order);
    CountRepeat(*shard, order);
    return true;
}

}  // namespace kynsim
