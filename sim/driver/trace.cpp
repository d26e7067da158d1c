#include "trace.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/trace_line.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace kynsim {

// The shard a thread records into, and the stamp of its newest event. Kept
// trivial, so that the request path reaches it without a guard; a second
// thread-local object gives the shard back when the thread ends, for the next
// thread to take.
struct Trace::ThreadState {
    Trace* trace;
    Shard* shard;
    bool shared;
    uint64_t order;

    void Release() noexcept {
        if (shard == nullptr) return;
        if (!shared) shard->held.store(false, std::memory_order_release);
        trace->holders_.fetch_sub(1, std::memory_order_relaxed);
        shard = nullptr;
    }
};

namespace {

thread_local Trace::ThreadState this_thread{};

// Gives the shard back when the thread ends. Not on Windows: there a DLL's
// thread-local destructors may run after the DLL's own thread-local storage
// is gone, so a thread keeps its shard, and threads beyond kShards over the
// process's life share the shared one.
#if !defined(_WIN32)
struct ReleaseAtExit {
    bool armed = false;
    ReleaseAtExit() = default;
    ReleaseAtExit(const ReleaseAtExit&) = delete;
    ReleaseAtExit& operator=(const ReleaseAtExit&) = delete;
    ~ReleaseAtExit() {
        if (armed) this_thread.Release();
    }
};
thread_local ReleaseAtExit release_at_exit;

void ReleaseShardAtExit() noexcept { release_at_exit.armed = true; }
#else
void ReleaseShardAtExit() noexcept {}
#endif

// Bytes compared a word at a time: the sizes here are a few words, too few for a call.
bool SameBytes(const uint8_t* a, const uint8_t* b, size_t length) noexcept {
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

// The thread's state, found once per event: the compiler would look the
// thread-local up again at every use.
[[gnu::noinline]] Trace::ThreadState* ThisThreadState() noexcept { return &this_thread; }

// The words of the rings are read while their writer may write them: each is
// an atomic, stored with release so that a reader who sees a new word also
// sees the tail that was moved before it.
uint64_t Load(const uint64_t& word) noexcept {
    return std::atomic_ref<const uint64_t>(word).load(std::memory_order_acquire);
}
void Store(uint64_t& word, uint64_t value) noexcept {
    std::atomic_ref<uint64_t>(word).store(value, std::memory_order_release);
}

// A slot: the stamp, the time, then the fields packed two to a word, the
// start of the event's run, and the refusal text.
constexpr size_t kOrder = 0;
constexpr size_t kTime = 1;
constexpr size_t kCodeAndFlags = 2;    // code | kind << 32 | success << 40 | has input << 41
constexpr size_t kLengths = 3;         // input length | declared output length << 32
constexpr size_t kWrittenAndNote = 4;  // bytes written | (pause ms, or the os error) << 32
constexpr size_t kHeld = 5;            // input held | output held << 32
constexpr size_t kRun = 6;
constexpr size_t kRefusal = 7;

constexpr uint64_t Pair(uint64_t low, uint64_t high) noexcept { return low | high << 32; }
constexpr uint32_t Low(uint64_t word) noexcept { return static_cast<uint32_t>(word); }
constexpr uint32_t High(uint64_t word) noexcept { return static_cast<uint32_t>(word >> 32); }
constexpr size_t WordsOf(size_t bytes) noexcept { return (bytes + 7) / 8; }
size_t HeldBytes(uint64_t held) noexcept { return size_t{Low(held)} + High(held); }

// Bytes [offset, offset + length) of the input's held bytes followed by the output's.
void CopyPayload(uint8_t* to, size_t offset, size_t length, const EventRecord& event,
                 size_t input_held) noexcept {
    size_t done = 0;
    if (offset < input_held) {
        done = std::min(length, input_held - offset);
        std::memcpy(to, event.input + offset, done);
    }
    if (done < length)
        std::memcpy(to + done, event.output + (offset + done - input_held), length - done);
}

}  // namespace

constexpr std::align_val_t kLine{64};

void Trace::LineFree::operator()(uint64_t* words) const noexcept {
    ::operator delete[](words, kLine);
}

Trace::Lines Trace::NewLines(size_t words) noexcept {
    if (words > SIZE_MAX / sizeof(uint64_t)) return nullptr;
    // Left uninitialised on purpose: no page is touched before an event needs it.
    return Lines(
        static_cast<uint64_t*>(::operator new[](words * sizeof(uint64_t), kLine, std::nothrow)));
}

// A kept event's run is at most the name's words and one word more than its
// bytes, and every run still needed lies in the words written since the
// oldest kept event's run began: so this many words never overwrite one.
std::unique_ptr<Trace::Storage> Trace::Storage::Make(size_t events, size_t bytes) noexcept {
    std::unique_ptr<Storage> made(new (std::nothrow) Storage);
    if (!made) return nullptr;
    made->events = events;
    made->byte_limit = bytes;
    made->words = (kNameWords + 1) * events + bytes / 8 + 1;
    made->slots = NewLines(events * kSlotWords);
    made->ring = NewLines(made->words);
    if (!made->slots || !made->ring) return nullptr;
    return made;
}

Trace::~Trace() {
    for (Shard& shard : shards_) {
        delete shard.storage;
        delete shard.pending.load(std::memory_order_relaxed);
    }
}

// The first call of a thread takes a shard no other thread holds, else the
// shared one.
Trace::ThreadState& Trace::ThisThread() noexcept {
    ThreadState& me = *ThisThreadState();
    if (me.trace != this) Attach(me);
    return me;
}

void Trace::Attach(ThreadState& me) noexcept {
    me.Release();
    ReleaseShardAtExit();
    me.trace = this;
    holders_.fetch_add(1, std::memory_order_relaxed);
    // From the clock's reading on, so that the stamps this thread counts
    // while it records alone never run ahead of the clock.
    me.order = std::max(me.order, ClockReading());
    for (size_t s = 0; s < kShards; ++s) {
        bool free = false;
        if (shards_[s].held.compare_exchange_strong(free, true, std::memory_order_acquire,
                                                    std::memory_order_relaxed)) {
            me.shard = &shards_[s];
            me.shared = false;
            return;
        }
    }
    me.shard = &shards_[kSharedShard];
    me.shared = true;
}

// A reading of a clock that every core shares: the processor's time-stamp
// counter where there is one (a few nanoseconds, against tens for the system's
// monotonic clock), else the monotonic clock in nanoseconds.
uint64_t Trace::ClockReading() noexcept {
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
void Trace::Record(const EventRecord& event, uint64_t* card_order) noexcept {
    ThreadState& me = ThisThread();
    uint64_t order = me.order + 1;
    if (holders_.load(std::memory_order_relaxed) != 1) order = std::max(ClockReading(), order);
    if (card_order != nullptr) {
        order = std::max(order, *card_order + 1);
        *card_order = order;
    }
    me.order = order;
    FastMutex* const lock = me.shared ? &shared_mutex_ : nullptr;
    if (lock != nullptr) lock->lock();
    Write(*me.shard, event, order);
    if (lock != nullptr) lock->unlock();
}

void Trace::Install(Shard& shard, std::unique_ptr<Storage> storage) noexcept {
    delete shard.storage;
    shard.storage = storage.release();
    shard.oldest = shard.stored;
    shard.tail.store(shard.stored, std::memory_order_relaxed);
    // Slots are found by the event's number, as readers find them.
    shard.head_slot = static_cast<size_t>(shard.stored % shard.storage->events);
    shard.tail_slot = shard.head_slot;
    shard.kept_bytes = 0;
    shard.run_end = 0;
    shard.last_run = 0;
    shard.last_run_whole = false;
}

bool Trace::Adopt(Shard& shard) const noexcept {
    if (Storage* next = shard.pending.exchange(nullptr, std::memory_order_relaxed)) {
        Install(shard, std::unique_ptr<Storage>(next));
        return true;
    }
    if (shard.storage != nullptr) return true;
    std::unique_ptr<Storage> made = Storage::Make(event_capacity_, byte_capacity_);
    if (!made) return false;
    Install(shard, std::move(made));
    return true;
}

bool Trace::TakeStorage(Shard& shard) noexcept {
    std::lock_guard lock(mutex_);
    if (Adopt(shard)) return true;
    // Counted as dropped: recorded, not kept.
    shard.lost.store(shard.lost.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return false;
}

void Trace::Write(Shard& shard, const EventRecord& event, uint64_t order) noexcept {
    if (shard.storage == nullptr || shard.pending.load(std::memory_order_relaxed) != nullptr) {
        if (!TakeStorage(shard)) return;
    }
    Storage& storage = *shard.storage;
    const size_t limit = storage.byte_limit;
    const size_t events = storage.events;
    // Bytes beyond what the ring holds at all are not kept; the lengths still say
    // what the request had.
    const size_t input_held =
        event.input != nullptr ? std::min<size_t>(event.input_length, limit) : 0;
    const size_t output_held =
        event.output != nullptr ? std::min<size_t>(event.bytes_written, limit - input_held) : 0;
    const size_t needed = input_held + output_held;
    // Room first, and the tail published before any of it is written over
    // (every store after this one is a release).
    const uint64_t stored = shard.stored;
    const size_t head_slot = shard.head_slot;
    uint64_t kept = shard.kept_bytes;
    if (stored - shard.oldest == events || kept + needed > limit) {
        uint64_t oldest = shard.oldest;
        size_t tail_slot = shard.tail_slot;
        do {
            kept -= HeldBytes(storage.slots[tail_slot * kSlotWords + kHeld]);
            ++oldest;
            tail_slot = tail_slot + 1 == events ? 0 : tail_slot + 1;
        } while (oldest != stored && (stored - oldest == events || kept + needed > limit));
        shard.oldest = oldest;
        shard.tail_slot = tail_slot;
        shard.tail.store(oldest, std::memory_order_relaxed);
    }
    const uint64_t run =
        event.card != nullptr ? WriteRun(shard, event, input_held, output_held) : 0;
    const size_t next_slot = head_slot + 1 == events ? 0 : head_slot + 1;
    shard.kept_bytes = kept + needed;
    shard.stored = stored + 1;
    shard.head_slot = next_slot;

    const uint32_t note =
        event.kind == KYN_SIM_EVENT_PAUSE ? event.pause_ms : static_cast<uint32_t>(event.os_error);
    uint64_t* to = &storage.slots[head_slot * kSlotWords];
    Store(to[kOrder], order);
    Store(to[kTime], event.time_us);
    Store(to[kCodeAndFlags], Pair(event.code, static_cast<uint32_t>(event.kind) & 0xFF) |
                                 (event.success ? uint64_t{1} : 0) << 40 |
                                 (event.input != nullptr ? uint64_t{1} : 0) << 41);
    Store(to[kLengths], Pair(event.input_length, event.output_length));
    Store(to[kWrittenAndNote], Pair(event.bytes_written, note));
    Store(to[kHeld], Pair(input_held, output_held));
    Store(to[kRun], run);
    Store(to[kRefusal], std::bit_cast<uintptr_t>(event.refusal));
    // The line some events ahead is asked for now, so that it is in the cache
    // when its event comes: the card's lock, released after this, waits for
    // every store before it to reach the cache.
    size_t ahead = head_slot + kSlotsAhead;
    if (ahead >= events) ahead -= events;
    if (ahead < events) __builtin_prefetch(&storage.slots[ahead * kSlotWords], 1);
    shard.head.store(stored + 1, std::memory_order_release);
}

// True when the shard's newest run holds this event's name and bytes, as a
// poll that reads the same as the one before does. Compared in place, where
// the run does not wrap; the name a word at a time up to its end, since both
// the card and the run keep it zero-padded.
bool Trace::SameAsLastRun(const Shard& shard, const EventRecord& event, size_t input_held,
                          size_t output_held) noexcept {
    if (!shard.last_run_whole || input_held != shard.last_input_held ||
        output_held != shard.last_output_held) {
        return false;
    }
    const auto* run = reinterpret_cast<const uint8_t*>(&shard.storage->ring[shard.last_run]);
    const auto* name = reinterpret_cast<const uint8_t*>(event.card);
    constexpr uint64_t kOnes = 0x0101010101010101;
    constexpr uint64_t kHighs = 0x8080808080808080;
    size_t at = 0;
    for (; at + 8 <= kNameBytes; at += 8) {
        uint64_t mine = 0;
        uint64_t kept = 0;
        std::memcpy(&mine, name + at, 8);
        std::memcpy(&kept, run + at, 8);
        if (mine != kept) return false;
        if (((mine - kOnes) & ~mine & kHighs) != 0) break;  // the name ended in this word
    }
    if (at + 8 > kNameBytes && !SameBytes(run + at, name + at, kNameBytes - at)) return false;
    run += kNameWords * 8;
    return SameBytes(run, event.input, input_held) &&
           SameBytes(run + input_held, event.output, output_held);
}

// The card's name as the card keeps it, zero-padded to whole words, then the
// bytes kept; returns where the run begins.
uint64_t Trace::WriteRun(Shard& shard, const EventRecord& event, size_t input_held,
                         size_t output_held) noexcept {
    if (SameAsLastRun(shard, event, input_held, output_held)) return shard.last_run;
    Storage& storage = *shard.storage;
    const size_t bytes = input_held + output_held;
    const size_t words = kNameWords + WordsOf(bytes);
    const size_t begin = shard.run_end;
    size_t at = begin;
    const auto put = [&](uint64_t word) {
        Store(storage.ring[at], word);
        at = at + 1 == storage.words ? 0 : at + 1;
    };
    uint64_t run[kSmallRunWords];
    run[kNameWords - 1] = 0;
    std::memcpy(run, event.card, kNameBytes);
    if (words <= kSmallRunWords) {
        if (bytes != 0) run[words - 1] = 0;
        if (bytes != 0)
            CopyPayload(reinterpret_cast<uint8_t*>(run + kNameWords), 0, bytes, event, input_held);
        for (size_t w = 0; w < words; ++w) put(run[w]);
    } else {
        for (size_t w = 0; w < kNameWords; ++w) put(run[w]);
        for (size_t offset = 0; offset < bytes; offset += 8) {
            uint64_t word = 0;
            CopyPayload(reinterpret_cast<uint8_t*>(&word), offset,
                        std::min<size_t>(8, bytes - offset), event, input_held);
            put(word);
        }
    }
    size_t ahead = at + kRunWordsAhead;
    if (ahead >= storage.words) ahead -= storage.words;
    if (ahead < storage.words) __builtin_prefetch(&storage.ring[ahead], 1);
    shard.last_run = begin;
    shard.last_run_whole = begin + words <= storage.words;
    shard.last_input_held = input_held;
    shard.last_output_held = output_held;
    shard.run_end = at;
    return begin;
}

bool Trace::Fresh() const noexcept {
    if (!view_valid_) return false;
    for (size_t s = 0; s < shards_.size(); ++s) {
        if (shards_[s].head.load(std::memory_order_acquire) != view_heads_[s] ||
            shards_[s].lost.load(std::memory_order_relaxed) != view_lost_[s])
            return false;
    }
    return true;
}

// The events shard s holds from its tail (or its last clear) to head, each
// with its stamp and bytes; an event the writer's tail passed while it was
// read is left out.
void Trace::Gather(size_t s, uint64_t head, std::vector<Entry>& entries) const {
    const Shard& shard = shards_[s];
    const Storage* storage = shard.storage;
    if (storage == nullptr || shard.pending.load(std::memory_order_relaxed) != nullptr) return;
    const size_t first = entries.size();
    const uint64_t from = std::max(shard.tail.load(std::memory_order_relaxed), shard.cleared_head);
    for (uint64_t i = from; i < head; ++i) {
        const uint64_t* slot =
            &storage->slots[static_cast<size_t>(i % storage->events) * kSlotWords];
        entries.push_back(
            {Load(slot[kOrder]), static_cast<uint32_t>(s), i, HeldBytes(Load(slot[kHeld]))});
    }
    const uint64_t tail = shard.tail.load(std::memory_order_relaxed);
    entries.erase(std::remove_if(entries.begin() + static_cast<std::ptrdiff_t>(first),
                                 entries.end(), [&](const Entry& e) { return e.index < tail; }),
                  entries.end());
}

// Copies an event, its name and its bytes into the view.
void Trace::CopyOut(const Entry& entry) const {
    const Storage& storage = *shards_[entry.shard].storage;
    Shot shot;
    shot.shard = entry.shard;
    shot.index = entry.index;
    const uint64_t* slot =
        &storage.slots[static_cast<size_t>(entry.index % storage.events) * kSlotWords];
    for (size_t w = 0; w < kSlotWords; ++w) shot.words[w] = Load(slot[w]);
    shot.order = shot.words[kOrder];
    shot.bytes_at = view_bytes_.size();
    const bool request = Low(shot.words[kCodeAndFlags] >> 32 & 0xFF) == KYN_SIM_EVENT_REQUEST;
    const size_t held = HeldBytes(shot.words[kHeld]);
    if (held > storage.byte_limit) return;  // written over while read: dropped in any case
    const size_t words = request ? kNameWords + WordsOf(held) : 0;
    size_t at = static_cast<size_t>(shot.words[kRun]);
    for (size_t w = 0; w < words && at < storage.words; ++w) {
        uint8_t word[8];
        const uint64_t value = Load(storage.ring[at]);
        std::memcpy(word, &value, sizeof word);
        view_bytes_.insert(view_bytes_.end(), word, word + sizeof word);
        at = at + 1 == storage.words ? 0 : at + 1;
    }
    view_.push_back(shot);
}

// Sorts every kept event by its stamp, keeps the newest that the trace's
// capacity holds, in events and in bytes, and copies them out. An event whose
// shard's tail passed it while it was read may have been written over: it
// counts as dropped.
bool Trace::Merge() const noexcept {
    if (Fresh()) return true;
    view_valid_ = false;
    std::vector<Entry> entries;
    uint64_t recorded = 0;
    std::array<uint64_t, kShards + 1> heads{};
    std::array<uint64_t, kShards + 1> lost{};
    try {
        for (size_t s = 0; s < shards_.size(); ++s) {
            const Shard& shard = shards_[s];
            heads[s] = shard.head.load(std::memory_order_acquire);
            lost[s] = shard.lost.load(std::memory_order_relaxed);
            recorded += heads[s] - shard.cleared_head + lost[s] - shard.cleared_lost;
            Gather(s, heads[s], entries);
        }
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            return a.order != b.order ? a.order < b.order : a.shard < b.shard;
        });
        size_t kept = 0;
        size_t bytes = 0;
        while (kept < entries.size() && kept < event_capacity_) {
            const size_t held = entries[entries.size() - 1 - kept].held;
            if (kept > 0 && bytes + held > byte_capacity_) break;
            bytes += held;
            ++kept;
        }
        view_.clear();
        view_bytes_.clear();
        for (size_t e = entries.size() - kept; e < entries.size(); ++e) CopyOut(entries[e]);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::array<uint64_t, kShards + 1> tails{};
    for (size_t s = 0; s < shards_.size(); ++s)
        tails[s] = shards_[s].tail.load(std::memory_order_relaxed);
    view_.erase(std::remove_if(view_.begin(), view_.end(),
                               [&](const Shot& shot) { return shot.index < tails[shot.shard]; }),
                view_.end());
    view_heads_ = heads;
    view_lost_ = lost;
    view_recorded_ = recorded;
    view_valid_ = true;
    return true;
}

void Trace::ClearLocked() noexcept {
    for (Shard& shard : shards_) {
        shard.cleared_head = shard.head.load(std::memory_order_acquire);
        shard.cleared_lost = shard.lost.load(std::memory_order_relaxed);
    }
    view_valid_ = false;
}

void Trace::Clear() noexcept {
    std::lock_guard lock(mutex_);
    ClearLocked();
}

size_t Trace::Length() const noexcept {
    std::lock_guard lock(mutex_);
    return Merge() ? view_.size() : 0;
}

uint64_t Trace::Dropped() const noexcept {
    std::lock_guard lock(mutex_);
    if (Merge()) return view_recorded_ - view_.size();
    uint64_t recorded = 0;
    for (const Shard& shard : shards_) {
        recorded += shard.head.load(std::memory_order_acquire) - shard.cleared_head +
                    shard.lost.load(std::memory_order_relaxed) - shard.cleared_lost;
    }
    return recorded;
}

bool Trace::SetCapacity(size_t events, size_t bytes) noexcept {
    if (events == 0 || bytes == 0 || events > size_t{KYN_SIM_TRACE_MAX_EVENTS} ||
        bytes > size_t{KYN_SIM_TRACE_MAX_BYTES}) {
        return false;
    }
    ThreadState& me = ThisThread();
    std::lock_guard lock(mutex_);
    // Storage for the shards that have some, and for the caller's: all of it
    // is had, or nothing changes.
    std::array<std::unique_ptr<Storage>, kShards + 1> fresh;
    for (size_t s = 0; s < shards_.size(); ++s) {
        Shard& shard = shards_[s];
        if (shard.storage == nullptr && shard.pending.load(std::memory_order_relaxed) == nullptr &&
            &shard != me.shard)
            continue;
        fresh[s] = Storage::Make(events, bytes);
        if (!fresh[s]) return false;
    }
    event_capacity_ = events;
    byte_capacity_ = bytes;
    for (size_t s = 0; s < shards_.size(); ++s) {
        if (!fresh[s]) continue;
        Shard& shard = shards_[s];
        // The caller's own shard changes at once; every other one when its
        // writer next records, and reads as empty until then.
        if (&shard == me.shard && !me.shared) {
            delete shard.pending.exchange(nullptr, std::memory_order_relaxed);
            Install(shard, std::move(fresh[s]));
        } else {
            delete shard.pending.exchange(fresh[s].release(), std::memory_order_relaxed);
        }
    }
    ClearLocked();
    return true;
}

void Trace::RestoreDefaults() noexcept {
    {
        std::lock_guard lock(mutex_);
        if (event_capacity_ == KYN_SIM_TRACE_DEFAULT_EVENTS &&
            byte_capacity_ == KYN_SIM_TRACE_DEFAULT_BYTES) {
            ClearLocked();
            return;
        }
    }
    if (!SetCapacity(KYN_SIM_TRACE_DEFAULT_EVENTS, KYN_SIM_TRACE_DEFAULT_BYTES)) Clear();
}

// The event's fields out of its slot; bytes is set to its input, which its output follows.
void Trace::Fill(const Shot& shot, KynSimEvent& out, const uint8_t*& bytes) const noexcept {
    const uint64_t flags = shot.words[kCodeAndFlags];
    const uint8_t* run = view_bytes_.data() + shot.bytes_at;
    out.kind = static_cast<int32_t>((flags >> 32) & 0xFF);
    const size_t name_bytes = out.kind == KYN_SIM_EVENT_REQUEST ? kNameWords * 8 : 0;
    out.time_us = shot.words[kTime];
    std::memset(out.card, 0, sizeof out.card);
    std::memcpy(out.card, run, std::min(name_bytes, sizeof out.card - 1));
    out.code = Low(flags);
    out.input_length = Low(shot.words[kLengths]);
    out.output_length = High(shot.words[kLengths]);
    out.bytes_written = Low(shot.words[kWrittenAndNote]);
    out.success = ((flags >> 40) & 1) != 0 ? 1 : 0;
    const bool pause = out.kind == KYN_SIM_EVENT_PAUSE;
    out.pause_ms = pause ? High(shot.words[kWrittenAndNote]) : 0;
    out.os_error = pause ? 0 : static_cast<int32_t>(High(shot.words[kWrittenAndNote]));
    const auto* refusal = std::bit_cast<const char*>(static_cast<uintptr_t>(shot.words[kRefusal]));
    out.refusal = refusal != nullptr ? refusal : "";
    out.input_held = Low(shot.words[kHeld]);
    out.output_held = High(shot.words[kHeld]);
    bytes = run + name_bytes;
}

bool Trace::Copy(size_t index, KynSimEvent& out) const noexcept {
    std::lock_guard lock(mutex_);
    if (!Merge() || index >= view_.size()) return false;
    const uint8_t* bytes = nullptr;
    Fill(view_[index], out, bytes);
    if (out.input != nullptr)
        std::memcpy(out.input, bytes, std::min(out.input_held, out.input_capacity));
    if (out.output != nullptr) {
        std::memcpy(out.output, bytes + out.input_held,
                    std::min(out.output_held, out.output_capacity));
    }
    return true;
}

std::string Trace::Describe() const {
    std::lock_guard lock(mutex_);
    if (!Merge()) return "(the trace cannot be read: out of memory)\n";
    const uint64_t dropped = view_recorded_ - view_.size();
    std::string text;
    if (dropped != 0) {
        char note[64];
        const int length = std::snprintf(note, sizeof note, "(%llu earlier events dropped)\n",
                                         static_cast<unsigned long long>(dropped));
        if (length > 0) text.append(note, static_cast<size_t>(length));
    }
    char line[256];
    for (const Shot& shot : view_) {
        KynSimEvent event{};
        const uint8_t* bytes = nullptr;
        Fill(shot, event, bytes);
        kyn::trace::RequestLine request;
        request.time_us = event.time_us;
        request.device = event.card;
        request.code = event.code;
        request.input = ((shot.words[kCodeAndFlags] >> 41) & 1) != 0 ? bytes : nullptr;
        request.input_length = event.input_length;
        request.input_held = event.input_held;
        request.output_length = event.output_length;
        request.output = bytes + event.input_held;
        request.bytes_written = event.output_held;
        request.success = event.success != 0;
        request.os_error = event.os_error;
        request.os_error_text = *event.refusal != '\0' ? event.refusal : nullptr;
        const auto render = [&](char* out, size_t size) {
            return event.kind == KYN_SIM_EVENT_PAUSE
                       ? kyn::trace::FormatPauseLine(event.time_us, event.pause_ms, out, size)
                       : kyn::trace::FormatRequestLine(request, out, size);
        };
        const size_t length = render(line, sizeof line);
        if (length < sizeof line) {
            text.append(line, length);
        } else {
            std::string whole(length, '\0');
            render(whole.data(), length + 1);
            text += whole;
        }
        text += '\n';
    }
    return text;
}

}  // namespace kynsim
