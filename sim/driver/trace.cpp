#include "trace.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/trace_line.h"

namespace kynsim {

void Trace::ThreadState::Release() noexcept {
    if (shard == nullptr) return;
    if (!shared) shard->held.store(false, std::memory_order_release);
    trace->holders_.fetch_sub(1, std::memory_order_relaxed);
    shard = nullptr;
}

constinit thread_local Trace::ThreadState Trace::this_thread{};

void Trace::ReleaseThisThread() noexcept { this_thread.Release(); }

namespace {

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
        if (armed) Trace::ReleaseThisThread();
    }
};
thread_local ReleaseAtExit release_at_exit;

void ReleaseShardAtExit() noexcept { release_at_exit.armed = true; }
#else
void ReleaseShardAtExit() noexcept {}
#endif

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
// event's number in its shard, the start of the event's run, and the refusal
// text. A repeat slot keeps the stamp of its first event, the time from one
// period to the next, its period, its count and the number of its first event
// (and a poll loop's repeat its pause's time and milliseconds).
constexpr size_t kOrder = 0;
constexpr size_t kTime = 1;  // a repeat: the time between periods
// code | kind << 32 | success << 40 | has input << 41 | has output << 42 | has a card << 43; a
// repeat: period | kRepeatKind << 32
constexpr size_t kCodeAndFlags = 2;
constexpr size_t kLengths = 3;  // input length | declared output length << 32; a repeat: its count
constexpr size_t kWrittenAndNote = 4;  // bytes written | (pause ms, or the os error) << 32
constexpr size_t kNumber = 5;
constexpr size_t kRun = 6;
constexpr size_t kRefusal = 7;
constexpr uint64_t kRepeatKind = 0xFF;
constexpr uint64_t kStampedRepeat = uint64_t{1} << 40;  // its events' stamps are in the stamp ring
// A poll loop's repeat: its pattern is the request in the slot before it and
// a pause it holds itself, the pause's time in kRun and its ms in kWrittenAndNote.
constexpr uint64_t kHeldPause = uint64_t{1} << 41;

constexpr uint64_t Pair(uint64_t low, uint64_t high) noexcept { return low | high << 32; }
constexpr uint32_t Low(uint64_t word) noexcept { return static_cast<uint32_t>(word); }
constexpr uint32_t High(uint64_t word) noexcept { return static_cast<uint32_t>(word >> 32); }
constexpr size_t WordsOf(size_t bytes) noexcept { return (bytes + 7) / 8; }
// A word of a name that holds its end, the zero byte after it.
constexpr bool EndsName(uint64_t word) noexcept {
    constexpr uint64_t kOnes = 0x0101010101010101;
    constexpr uint64_t kHighs = 0x8080808080808080;
    return ((word - kOnes) & ~word & kHighs) != 0;
}
constexpr uint64_t KindOf(uint64_t flags) noexcept { return flags >> 32 & 0xFF; }
// The slots of a repeat's pattern, just before it: every event of its period
// but the pause it holds.
constexpr uint32_t PatternSlots(uint64_t flags) noexcept {
    return Low(flags) - ((flags & kHeldPause) != 0 ? 1 : 0);
}

// The bytes an event keeps of its input, then of its output: no more than the
// ring's limit in all. The lengths still say what the request had.
struct Held {
    size_t input;
    size_t output;
};
Held HeldOf(uint64_t flags, uint64_t lengths, uint64_t written, size_t limit) noexcept {
    const size_t input = (flags >> 41 & 1) != 0 ? std::min<size_t>(Low(lengths), limit) : 0;
    const size_t output =
        (flags >> 42 & 1) != 0 ? std::min<size_t>(Low(written), limit - input) : 0;
    return {input, output};
}
Held HeldOf(const uint64_t* words, size_t limit) noexcept {
    return HeldOf(words[kCodeAndFlags], words[kLengths], words[kWrittenAndNote], limit);
}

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

// A kept slot's run is at most the name's words and one word more than its
// bytes, and every run still needed lies in the words written since the
// oldest kept slot's run began: so this many words never overwrite one.
std::unique_ptr<Trace::Storage> Trace::Storage::Make(size_t events, size_t bytes) noexcept {
    std::unique_ptr<Storage> made(new (std::nothrow) Storage);
    if (!made) return nullptr;
    made->events = events;
    made->byte_limit = bytes;
    made->slot_count = events + kGroupSlots;
    made->byte_room = bytes + kGroupBytes;
    made->words = (kNameWords + 1) * made->slot_count + made->byte_room / 8 + 1;
    made->slots = NewLines(made->slot_count * kSlotWords);
    made->ring = NewLines(made->words);
    made->stamps = NewLines(events);
    if (!made->slots || !made->ring || !made->stamps) return nullptr;
    return made;
}

// The calling thread forgets this trace, so that a trace made later at the
// same address is attached afresh (the card's one trace lives as long as the
// process; this is for traces of a test).
Trace::~Trace() {
    if (this_thread.trace == this) this_thread = {};
    for (Shard& shard : shards_) {
        delete shard.storage;
        delete shard.pending.load(std::memory_order_relaxed);
    }
}

// The first call of a thread takes a shard no other thread holds, else the
// shared one.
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

void Trace::RecordSlowly(const EventRecord& event, uint64_t* card_order) noexcept {
    ThreadState& me = ThisThread();
    Write(me, event, NextOrder(me, card_order));
}

void Trace::RecordPauseSlowly(uint64_t time_us, uint32_t ms) noexcept {
    ThreadState& me = ThisThread();
    const uint64_t order = NextOrder(me, nullptr);
    EventRecord event;
    event.kind = KYN_SIM_EVENT_PAUSE;
    event.time_us = time_us;
    event.pause_ms = ms;
    Write(me, event, order);
}

void Trace::Write(ThreadState& me, const EventRecord& event, uint64_t order) noexcept {
    FastMutex* const lock = me.shared ? &shared_mutex_ : nullptr;
    if (lock != nullptr) lock->lock();
    WriteToShard(*me.shard, event, order);
    if (lock != nullptr) lock->unlock();
}

void Trace::Install(Shard& shard, std::unique_ptr<Storage> storage) noexcept {
    delete shard.storage;
    shard.storage = storage.release();
    shard.oldest = shard.slots;
    shard.tail.store(shard.slots, std::memory_order_relaxed);
    // Slots are found by their number, as readers find them.
    shard.head_slot = static_cast<size_t>(shard.slots % shard.storage->slot_count);
    shard.tail_slot = shard.head_slot;
    shard.kept_bytes = 0;
    shard.run_end = 0;
    shard.last_run = 0;
    shard.last_bytes = nullptr;
    shard.last_run_whole = false;
    shard.plain_slots = 0;
    shard.repeats_kept = 0;
    shard.stamps_written = 0;
    shard.stamp_at = 0;
    shard.stamps_published.store(0, std::memory_order_relaxed);
    shard.repeat.active = false;
    shard.loop.armed = false;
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

namespace {

// The slot n places before the one at position `at`, in a ring of count slots.
size_t Back(size_t at, size_t n, size_t count) noexcept {
    return at >= n ? at - n : at + count - n;
}
size_t Ahead(size_t at, size_t n, size_t count) noexcept {
    return at + n < count ? at + n : at + n - count;
}

}  // namespace

// An event continues the newest slot's repeat, a pattern of one or two events
// before the repeat slot, or starts one, or takes a slot of its own.
void Trace::WriteToShard(Shard& shard, const EventRecord& event, uint64_t order) noexcept {
    if (shard.storage == nullptr || shard.pending.load(std::memory_order_relaxed) != nullptr) {
        if (!TakeStorage(shard)) return;
    }
    // Asked here under the shared shard's lock, and for a name the short
    // path could not know by its number.
    if (ExtendsRepeat(shard, event, order)) return;
    const Packed packed = Pack(event, shard.storage->byte_limit);
    if (!every_event_ && ContinuesLoop(shard, event, packed)) {
        BeginLoopRepeat(shard, order, packed);
        return;
    }
    shard.loop.armed = false;
    if (!every_event_) ArmLoopPause(shard, event, packed);
    shard.repeat.active = false;
    if (shard.plain_slots != 0 && !every_event_ && StartsRepeat(shard, event, order, packed))
        return;
    WriteSlot(shard, event, order, packed);
}

// A poll loop's answer changes: the request is the one the loop's repeat
// expects, with other bytes. The pause the repeat expects next is kept, so
// that if it comes the new answer's loop is a repeat at once, and its first
// round takes two slots, not three.
void Trace::ArmLoopPause(Shard& shard, const EventRecord& event, const Packed& packed) noexcept {
    const Repeat& repeat = shard.repeat;
    if (!repeat.active || repeat.period != 2 || event.card == nullptr) return;
    const uint32_t request = repeat.next;
    const uint32_t pause = request ^ 1;
    if (repeat.flags[pause] != kPauseFlags ||
        !Matches(repeat, request, event.time_us, packed.flags, packed.lengths, packed.written,
                 packed.refusal) ||
        !SameName(shard, event)) {
        return;
    }
    shard.loop = {repeat.time[pause], repeat.written[pause], repeat.gap, true};
}

// The pause that ArmLoopPause kept comes, just after the new answer, whose
// run the repeat can compare with.
bool Trace::ContinuesLoop(const Shard& shard, const EventRecord& event,
                          const Packed& packed) noexcept {
    const LoopPause& loop = shard.loop;
    return loop.armed && shard.plain_slots == 1 && packed.flags == kPauseFlags &&
           packed.written == loop.written && event.time_us == loop.time &&
           PatternRepeatable(shard, 1);
}

Trace::Packed Trace::Pack(const EventRecord& event, size_t byte_limit) noexcept {
    const uint64_t flags = FlagsOf(event);
    const uint64_t lengths = LengthsOf(event);
    const uint64_t written = WrittenOf(event);
    const Held held = HeldOf(flags, lengths, written, byte_limit);
    return {flags,      lengths,    written, std::bit_cast<uintptr_t>(event.refusal),
            held.input, held.output};
}

// The event repeats the one `period` slots back, and every event since then
// took a slot of its own with the stamp after the one before: it begins a
// repeat slot with that pattern.
bool Trace::StartsRepeat(Shard& shard, const EventRecord& event, uint64_t order,
                         const Packed& packed) noexcept {
    const Storage& storage = *shard.storage;
    const uint64_t* newest =
        &storage.slots[Back(shard.head_slot, 1, storage.slot_count) * kSlotWords];
    for (uint32_t period = 1; period <= shard.plain_slots; ++period) {
        const uint64_t* first =
            &storage.slots[Back(shard.head_slot, period, storage.slot_count) * kSlotWords];
        if (first[kCodeAndFlags] != packed.flags || first[kLengths] != packed.lengths ||
            first[kWrittenAndNote] != packed.written || first[kRefusal] != packed.refusal ||
            !PatternRepeatable(shard, period)) {
            continue;
        }
        if (event.card != nullptr &&
            !SameAsLastRun(shard, event, packed.input_held, packed.output_held)) {
            continue;
        }
        // Stamps that count on one by one from the pattern's follow from the
        // first; any others are kept one by one.
        const bool counted = newest[kOrder] + 1 == order && first[kOrder] + period == order;
        BeginRepeat(shard, event, order, period, !counted);
        return true;
    }
    return false;
}

// A pattern's requests all hold the newest run, so that the repeat compares
// with it alone, and few enough bytes for kGroupBytes.
bool Trace::PatternRepeatable(const Shard& shard, uint32_t period) noexcept {
    const Storage& storage = *shard.storage;
    for (uint32_t back = 1; back <= period; ++back) {
        const uint64_t* slot =
            &storage.slots[Back(shard.head_slot, back, storage.slot_count) * kSlotWords];
        if (KindOf(slot[kCodeAndFlags]) != KYN_SIM_EVENT_REQUEST) continue;
        const Held held = HeldOf(slot, storage.byte_limit);
        if (!shard.last_run_whole || slot[kRun] != shard.last_run ||
            held.input + held.output > kRepeatBytes) {
            return false;
        }
    }
    return true;
}

void Trace::BeginRepeat(Shard& shard, const EventRecord& event, uint64_t order, uint32_t period,
                        bool stamped) noexcept {
    MakeRoom(shard, 0);
    const Storage& storage = *shard.storage;
    Repeat& repeat = shard.repeat;
    const uint64_t* first =
        &storage.slots[Back(shard.head_slot, period, storage.slot_count) * kSlotWords];
    const uint64_t gap = event.time_us - first[kTime];
    for (uint32_t i = 0; i < period; ++i) {
        const uint64_t* slot =
            &storage.slots[Back(shard.head_slot, period - i, storage.slot_count) * kSlotWords];
        // The pattern's first event has just been repeated once.
        ExpectAgain(repeat, i, slot, gap * (i == 0 ? 2 : 1));
    }
    repeat.next = period == 1 ? 0 : 1;
    OpenRepeat(shard, order, stamped, gap, Pair(period, kRepeatKind), 0, 0);
}

// The new answer's slot and the pause make the pattern; the pause is the
// repeat's first event.
void Trace::BeginLoopRepeat(Shard& shard, uint64_t order, const Packed& packed) noexcept {
    MakeRoom(shard, 0);
    const Storage& storage = *shard.storage;
    Repeat& repeat = shard.repeat;
    const LoopPause loop = shard.loop;
    shard.loop.armed = false;
    const uint64_t* request =
        &storage.slots[Back(shard.head_slot, 1, storage.slot_count) * kSlotWords];
    ExpectAgain(repeat, 0, request, loop.gap);
    repeat.time[1] = loop.time + loop.gap;
    repeat.flags[1] = packed.flags;
    repeat.lengths[1] = packed.lengths;
    repeat.written[1] = packed.written;
    repeat.refusal[1] = packed.refusal;
    repeat.next = 0;
    const bool stamped = request[kOrder] + 1 != order;
    OpenRepeat(shard, order, stamped, loop.gap, Pair(2, kRepeatKind) | kHeldPause, loop.written,
               loop.time);
}

// What the repeat expects of its pattern's event i, the slot's, `after` later.
void Trace::ExpectAgain(Repeat& repeat, uint32_t i, const uint64_t* slot, uint64_t after) noexcept {
    repeat.time[i] = slot[kTime] + after;
    repeat.flags[i] = slot[kCodeAndFlags];
    repeat.lengths[i] = slot[kLengths];
    repeat.written[i] = slot[kWrittenAndNote];
    repeat.refusal[i] = slot[kRefusal];
}

// Writes the repeat slot, with the event just recorded as its first, and
// makes the repeat the one the shard's next events are counted in.
void Trace::OpenRepeat(Shard& shard, uint64_t order, bool stamped, uint64_t gap, uint64_t shape,
                       uint64_t pause_written, uint64_t pause_time) noexcept {
    Storage& storage = *shard.storage;
    Repeat& repeat = shard.repeat;
    uint64_t* to = &storage.slots[shard.head_slot * kSlotWords];
    // A repeat's first stamp, or where its stamps begin in the stamp ring.
    Store(to[kOrder], stamped ? shard.stamps_written : order);
    if (stamped) KeepStamp(shard, order);
    Store(to[kTime], gap);
    Store(to[kCodeAndFlags], shape | (stamped ? kStampedRepeat : 0));
    Store(to[kLengths], 1);
    Store(to[kWrittenAndNote], pause_written);
    Store(to[kNumber], shard.recorded);
    Store(to[kRun], pause_time);
    Store(to[kRefusal], 0);
    repeat.active = true;
    repeat.stamped = stamped;
    repeat.period = Low(shape);
    repeat.first_order = order;
    repeat.count = 1;
    repeat.gap = gap;
    repeat.count_word = &to[kLengths];
    shard.plain_slots = 0;
    ++shard.repeats_kept;
    shard.head_slot = Ahead(shard.head_slot, 1, storage.slot_count);
    ++shard.slots;
    ++shard.recorded;
    Publish(shard);
}

// Room for one more slot and `needed` more bytes, the oldest slots leaving
// first, a repeat slot together with the slots it repeats; the tail is
// published before any of it is written over (every store after this one is
// a release).
void Trace::MakeRoom(Shard& shard, size_t needed) noexcept {
    const Storage& storage = *shard.storage;
    if (shard.slots - shard.oldest < storage.slot_count &&
        shard.kept_bytes + needed <= storage.byte_room) {
        return;
    }
    Evict(shard, needed);
}

void Trace::Evict(Shard& shard, size_t needed) noexcept {
    const Storage& storage = *shard.storage;
    const size_t count = storage.slot_count;
    uint64_t oldest = shard.oldest;
    size_t tail_slot = shard.tail_slot;
    uint64_t kept = shard.kept_bytes;
    do {
        // The oldest slot is never a repeat: it left with its pattern.
        size_t group = 1;
        const auto repeat_after = [&](uint32_t pattern_slots) {
            if (oldest + pattern_slots >= shard.slots) return false;
            const uint64_t flags =
                storage.slots[Ahead(tail_slot, pattern_slots, count) * kSlotWords + kCodeAndFlags];
            return KindOf(flags) == kRepeatKind && PatternSlots(flags) == pattern_slots;
        };
        if (shard.repeats_kept != 0) {
            if (repeat_after(1)) {
                group = 2;
            } else if (repeat_after(2)) {
                group = 3;
            }
            if (group != 1) --shard.repeats_kept;
        }
        for (size_t g = 0; g < group; ++g) {
            const uint64_t* slot = &storage.slots[Ahead(tail_slot, g, count) * kSlotWords];
            if (KindOf(slot[kCodeAndFlags]) == kRepeatKind) continue;
            const Held held = HeldOf(slot, storage.byte_limit);
            kept -= held.input + held.output;
        }
        oldest += group;
        tail_slot = Ahead(tail_slot, group, count);
    } while (oldest != shard.slots &&
             (shard.slots - oldest >= count || kept + needed > storage.byte_room));
    shard.oldest = oldest;
    shard.tail_slot = tail_slot;
    shard.kept_bytes = kept;
    shard.tail.store(oldest, std::memory_order_relaxed);
}

void Trace::WriteSlot(Shard& shard, const EventRecord& event, uint64_t order,
                      const Packed& packed) noexcept {
    const size_t needed = packed.input_held + packed.output_held;
    MakeRoom(shard, needed);
    const uint64_t run =
        event.card != nullptr ? WriteRun(shard, event, packed.input_held, packed.output_held) : 0;
    Storage& storage = *shard.storage;
    const size_t head_slot = shard.head_slot;
    uint64_t* to = &storage.slots[head_slot * kSlotWords];
    Store(to[kOrder], order);
    Store(to[kTime], event.time_us);
    Store(to[kCodeAndFlags], packed.flags);
    Store(to[kLengths], packed.lengths);
    Store(to[kWrittenAndNote], packed.written);
    Store(to[kNumber], shard.recorded);
    Store(to[kRun], run);
    Store(to[kRefusal], packed.refusal);
    // The line some slots ahead is asked for now, so that it is in the cache
    // when its event comes: the card's lock, released after this, waits for
    // every store before it to reach the cache.
    __builtin_prefetch(
        &storage.slots[Ahead(head_slot, kSlotsAhead % storage.slot_count, storage.slot_count) *
                       kSlotWords],
        1);
    shard.kept_bytes += needed;
    shard.head_slot = Ahead(head_slot, 1, storage.slot_count);
    ++shard.slots;
    ++shard.recorded;
    if (shard.plain_slots < kMaxPeriod) ++shard.plain_slots;
    Publish(shard);
}

void Trace::Publish(Shard& shard) noexcept {
    shard.head_slots.store(shard.slots, std::memory_order_release);
    shard.head.store(shard.recorded, std::memory_order_release);
}

// True when the shard's newest run holds this event's name and bytes, as a
// poll that reads the same as the one before does. Compared in place, where
// the run does not wrap.
bool Trace::SameAsLastRun(Shard& shard, const EventRecord& event, size_t input_held,
                          size_t output_held) noexcept {
    return shard.last_run_whole && input_held == shard.last_input_held &&
           output_held == shard.last_output_held && HoldsNewestRun(shard, event);
}

// The name a word at a time up to its end, since both the card and the run
// keep it zero-padded.
bool Trace::SameNameBytes(const Shard& shard, const EventRecord& event) noexcept {
    const auto* run = reinterpret_cast<const uint8_t*>(&shard.storage->ring[shard.last_run]);
    const auto* name = reinterpret_cast<const uint8_t*>(event.card);
    size_t at = 0;
    for (; at + 8 <= kNameBytes; at += 8) {
        uint64_t mine = 0;
        uint64_t kept = 0;
        std::memcpy(&mine, name + at, 8);
        std::memcpy(&kept, run + at, 8);
        if (mine != kept) return false;
        if (EndsName(mine)) return true;
    }
    return SameBytes(run + at, name + at, kNameBytes - at);
}

// The words of a card's name in a run: up to the one that holds its end.
size_t Trace::NameWordsOf(const char* card) noexcept {
    return std::min(kNameWords, (strnlen(card, kNameBytes) + 8) / 8);
}

// The card's name up to the word that ends it, zero-padded, then the bytes
// kept; returns where the run begins.
uint64_t Trace::WriteRun(Shard& shard, const EventRecord& event, size_t input_held,
                         size_t output_held) noexcept {
    if (SameAsLastRun(shard, event, input_held, output_held)) return shard.last_run;
    Storage& storage = *shard.storage;
    const size_t bytes = input_held + output_held;
    const size_t name_words = NameWordsOf(event.card);
    const size_t words = name_words + WordsOf(bytes);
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
            CopyPayload(reinterpret_cast<uint8_t*>(run + name_words), 0, bytes, event, input_held);
        for (size_t w = 0; w < words; ++w) put(run[w]);
    } else {
        for (size_t w = 0; w < name_words; ++w) put(run[w]);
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
    shard.last_bytes = reinterpret_cast<const uint8_t*>(&storage.ring[begin]) + name_words * 8;
    shard.last_run_whole = begin + words <= storage.words;
    shard.last_input_held = input_held;
    shard.last_output_held = output_held;
    shard.last_card_id = event.card_id;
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

// Event m (0 the first counted) of the repeat in slot `slot`, whose words
// are `repeat`: its pattern event's words, at its own time. A repeat counts
// on from its pattern's slots: events after those are events of the pattern's
// rounds, the first round being the one the pattern's slots began. False when
// the slot was written over while it was read.
template <typename SlotWords>
bool Trace::RepeatedEvent(const uint64_t* repeat, uint64_t slot, uint64_t m, SlotWords slot_words,
                          uint64_t* event) noexcept {
    const uint64_t shape = repeat[kCodeAndFlags];
    const uint32_t period = Low(shape);
    const uint32_t slots = PatternSlots(shape);
    if (period == 0 || period > kMaxPeriod || slots == 0 || slots > period) return false;
    const uint64_t place = m + slots;
    const uint32_t i = static_cast<uint32_t>(place % period);
    if (i < slots) {
        const uint64_t* pattern = slot_words(slot - slots + i);
        for (size_t w = 0; w < kSlotWords; ++w) event[w] = Load(pattern[w]);
    } else {
        std::fill(event, event + kSlotWords, 0);
        event[kTime] = repeat[kRun];
        event[kCodeAndFlags] = kPauseFlags;
        event[kWrittenAndNote] = repeat[kWrittenAndNote];
    }
    event[kTime] += place / period * repeat[kTime];
    return true;
}

// One shard's events as Gather takes them, newest first: each with its stamp
// and bytes, and no more than the view could keep.
class Trace::Taking {
public:
    Taking(const Trace& trace, size_t s, uint64_t head, std::vector<Entry>& entries) noexcept
        : trace_(trace),
          shard_(trace.shards_[s]),
          storage_(*shard_.storage),
          s_(static_cast<uint32_t>(s)),
          head_(head),
          entries_(entries),
          first_(entries.size()) {}

    const uint64_t* SlotWords(uint64_t slot) const noexcept {
        return &storage_.slots[static_cast<size_t>(slot % storage_.slot_count) * kSlotWords];
    }

    // False once nothing older can be kept: the view is full, or the event
    // came before the last clear.
    bool Plain(uint64_t slot, const uint64_t* words) {
        const uint64_t number = Load(words[kNumber]);
        if (number >= head_) return true;  // recorded after head was read
        return number >= shard_.cleared_head && Take(Load(words[kOrder]), slot, 0, 0, words);
    }

    bool Repeated(uint64_t slot, const uint64_t* words) {
        uint64_t repeat[kSlotWords];
        for (size_t w = 0; w < kSlotWords; ++w) repeat[w] = Load(words[w]);
        const bool stamped = (repeat[kCodeAndFlags] & kStampedRepeat) != 0;
        const uint64_t base = repeat[kOrder];
        const uint64_t number = repeat[kNumber];
        const uint64_t shown = head_ > number ? std::min(repeat[kLengths], head_ - number) : 0;
        const auto slot_words = [this](uint64_t at) { return SlotWords(at); };
        for (uint64_t m = shown; m > 0;) {
            --m;
            if (number + m < shard_.cleared_head) return false;
            uint64_t event[kSlotWords];
            if (!RepeatedEvent(repeat, slot, m, slot_words, event)) return true;  // written over
            const uint64_t order =
                stamped ? Load(storage_.stamps[static_cast<size_t>((base + m) % storage_.events)])
                        : base + m;
            if (!Take(order, slot, m + 1, stamped ? base + m + 1 : 0, event)) return false;
        }
        return true;
    }

    // Leaves out what the writer wrote over while it was read, a slot its
    // tail passed or a stamp whose place in the stamp ring it came round to,
    // and everything older, so that what is left is the shard's newest run.
    void LeaveTorn() {
        const uint64_t tail = shard_.tail.load(std::memory_order_relaxed);
        const uint64_t stamps = shard_.stamps_published.load(std::memory_order_relaxed);
        const auto torn = [&](const Entry& e) {
            return e.slot < tail || (e.stamp != 0 && stamps - (e.stamp - 1) > storage_.events);
        };
        // Taken newest first: the first torn one ends the run.
        entries_.erase(std::find_if(entries_.begin() + static_cast<std::ptrdiff_t>(first_),
                                    entries_.end(), torn),
                       entries_.end());
    }

private:
    bool Take(uint64_t order, uint64_t slot, uint64_t repetition, uint64_t stamp,
              const uint64_t* words) {
        const Held held = HeldOf(Load(words[kCodeAndFlags]), Load(words[kLengths]),
                                 Load(words[kWrittenAndNote]), storage_.byte_limit);
        entries_.push_back({order, s_, slot, repetition, stamp, held.input + held.output});
        bytes_ += held.input + held.output;
        return entries_.size() - first_ < trace_.event_capacity_ && bytes_ <= trace_.byte_capacity_;
    }

    const Trace& trace_;
    const Shard& shard_;
    const Storage& storage_;
    uint32_t s_;
    uint64_t head_;
    std::vector<Entry>& entries_;
    size_t first_;
    size_t bytes_ = 0;
};

// The newest events shard s holds, back from head to its tail or its last
// clear: no more than the view could keep. An event the writer's tail passed
// while it was read is left out.
void Trace::Gather(size_t s, uint64_t head, std::vector<Entry>& entries) const {
    const Shard& shard = shards_[s];
    if (shard.storage == nullptr || shard.pending.load(std::memory_order_relaxed) != nullptr)
        return;
    Taking taking(*this, s, head, entries);
    // Loaded after head: every event below head has its slot below this.
    const uint64_t head_slots = shard.head_slots.load(std::memory_order_acquire);
    const uint64_t from = shard.tail.load(std::memory_order_relaxed);
    bool more = true;
    for (uint64_t slot = head_slots; more && slot > from;) {
        --slot;
        const uint64_t* words = taking.SlotWords(slot);
        const uint64_t flags = Load(words[kCodeAndFlags]);
        more =
            KindOf(flags) == kRepeatKind ? taking.Repeated(slot, words) : taking.Plain(slot, words);
    }
    taking.LeaveTorn();
}

// Copies an event, its name and its bytes into the view.
void Trace::CopyOut(const Entry& entry) const {
    const Storage& storage = *shards_[entry.shard].storage;
    const auto slot_words = [&](uint64_t slot) {
        return &storage.slots[static_cast<size_t>(slot % storage.slot_count) * kSlotWords];
    };
    Shot shot;
    shot.shard = entry.shard;
    shot.slot = entry.slot;
    const uint64_t* slot = slot_words(entry.slot);
    for (size_t w = 0; w < kSlotWords; ++w) shot.words[w] = Load(slot[w]);
    if (entry.repetition != 0) {
        uint64_t repeat[kSlotWords];
        std::copy(std::begin(shot.words), std::end(shot.words), repeat);
        // False when the slot was written over while it was read.
        if (!RepeatedEvent(repeat, entry.slot, entry.repetition - 1, slot_words, shot.words))
            return;
        shot.words[kOrder] = entry.order;  // counted on, or read from the stamp ring
    }
    shot.order = shot.words[kOrder];
    shot.bytes_at = view_bytes_.size();
    const Held held = HeldOf(shot.words, storage.byte_limit);
    shot.input_held = static_cast<uint32_t>(held.input);
    shot.output_held = static_cast<uint32_t>(held.output);
    if (KindOf(shot.words[kCodeAndFlags]) == KYN_SIM_EVENT_REQUEST) {
        size_t at = static_cast<size_t>(shot.words[kRun]);
        const auto copy_word = [&]() {
            uint8_t word[8];
            const uint64_t value = Load(storage.ring[at]);
            std::memcpy(word, &value, sizeof word);
            view_bytes_.insert(view_bytes_.end(), word, word + sizeof word);
            at = at + 1 == storage.words ? 0 : at + 1;
            return value;
        };
        // The name as the view keeps it: zero-padded to its whole width.
        for (size_t w = 0; w < kNameWords && at < storage.words;)
            w = EndsName(copy_word()) ? kNameWords : w + 1;
        view_bytes_.resize(shot.bytes_at + kNameWords * 8, 0);
        for (size_t w = 0; w < WordsOf(held.input + held.output) && at < storage.words; ++w)
            copy_word();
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
                               [&](const Shot& shot) { return shot.slot < tails[shot.shard]; }),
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
    // A view of pauses alone has no bytes at all.
    if (name_bytes != 0) std::memcpy(out.card, run, std::min(name_bytes, sizeof out.card - 1));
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
    out.input_held = shot.input_held;
    out.output_held = shot.output_held;
    bytes = run + name_bytes;
}

bool Trace::Copy(size_t index, KynSimEvent& out) const noexcept {
    std::lock_guard lock(mutex_);
    if (!Merge() || index >= view_.size()) return false;
    const uint8_t* bytes = nullptr;
    Fill(view_[index], out, bytes);
    if (out.input != nullptr && out.input_held != 0)
        std::memcpy(out.input, bytes, std::min(out.input_held, out.input_capacity));
    if (out.output != nullptr && out.output_held != 0) {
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
