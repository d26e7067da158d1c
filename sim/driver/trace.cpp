#include "trace.h"

#include <algorithm>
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

bool Trace::Shard::Allocate() noexcept {
    // Default-initialised on purpose: no page is touched before an event needs it.
    std::unique_ptr<Slot[]> new_slots(new (std::nothrow) Slot[event_capacity]);
    std::unique_ptr<uint8_t[]> new_bytes(new (std::nothrow) uint8_t[byte_capacity]);
    if (!new_slots || !new_bytes) return false;
    slots = std::move(new_slots);
    bytes = std::move(new_bytes);
    return true;
}

void Trace::Shard::Empty() noexcept {
    first = 0;
    count = 0;
    bytes_end = 0;
    bytes_write = 0;
    recorded = 0;
    ++changes;
}

// Appends at the ring's write position, wrapping at its end.
void Trace::Shard::PutBytes(const uint8_t* from, size_t length) noexcept {
    if (length == 0) return;
    const size_t first_part = std::min(length, byte_capacity - bytes_write);
    std::memcpy(bytes.get() + bytes_write, from, first_part);
    if (first_part < length) std::memcpy(bytes.get(), from + first_part, length - first_part);
    bytes_write += length;
    if (bytes_write >= byte_capacity) bytes_write -= byte_capacity;
    bytes_end += length;
}

void Trace::Shard::GetBytes(uint64_t position, uint8_t* to, size_t length) const noexcept {
    if (length == 0) return;
    const auto start = static_cast<size_t>(position % byte_capacity);
    const size_t first_part = std::min(length, byte_capacity - start);
    std::memcpy(to, bytes.get() + start, first_part);
    std::memcpy(to + first_part, bytes.get(), length - first_part);
}

void Trace::Shard::Record(const EventRecord& event, uint64_t order) noexcept {
    ++recorded;
    ++changes;
    if (!slots && !Allocate()) return;  // counted as dropped: recorded, not kept
    // Bytes beyond what the ring holds at all are not kept; the lengths still say
    // what the request had.
    const size_t input_held =
        event.input != nullptr ? std::min<size_t>(event.input_length, byte_capacity) : 0;
    const size_t output_held =
        event.output != nullptr ? std::min<size_t>(event.bytes_written, byte_capacity - input_held)
                                : 0;
    const size_t needed = input_held + output_held;
    while (count > 0 &&
           (count == event_capacity || bytes_end + needed - At(0).bytes_begin > byte_capacity)) {
        first = first + 1 == event_capacity ? 0 : first + 1;
        --count;
    }
    Slot& slot = slots[SlotOf(count)];
    slot.order = order;
    slot.kind = event.kind;
    slot.time_us = event.time_us;
    if (event.card != nullptr) {
        std::memcpy(slot.card.data(), event.card, slot.card.size());
    } else {
        slot.card.fill('\0');
    }
    slot.code = event.code;
    slot.input_length = event.input_length;
    slot.output_length = event.output_length;
    slot.bytes_written = event.bytes_written;
    slot.pause_ms = event.pause_ms;
    slot.os_error = event.os_error;
    slot.refusal = event.refusal;
    slot.success = event.success;
    slot.has_input = event.input != nullptr;
    slot.input_held = static_cast<uint32_t>(input_held);
    slot.output_held = static_cast<uint32_t>(output_held);
    slot.bytes_begin = bytes_end;
    PutBytes(event.input, input_held);
    PutBytes(event.output, output_held);
    ++count;
}

Trace::AllShards::AllShards(const Trace& trace) noexcept : trace_(trace) {
    for (const Shard& shard : trace_.shards_) shard.mutex.lock();
}

Trace::AllShards::~AllShards() {
    for (const Shard& shard : trace_.shards_) shard.mutex.unlock();
}

// Threads take the shards in turn as they first record, so that up to
// kShards threads alive together each have their own.
size_t Trace::ThisThreadShard() noexcept {
    static std::atomic<size_t> next{0};
    static thread_local const size_t shard = next.fetch_add(1, std::memory_order_relaxed) % kShards;
    return shard;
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
// where the cores' counters differ a little.
uint64_t Trace::NextOrder(uint64_t* card_order) noexcept {
    static thread_local uint64_t thread_order = 0;
    const uint64_t now = ClockReading();
    uint64_t order = std::max(now, thread_order + 1);
    if (card_order != nullptr) {
        order = std::max(order, *card_order + 1);
        *card_order = order;
    }
    thread_order = order;
    return order;
}

void Trace::Record(const EventRecord& event, uint64_t* card_order) noexcept {
    const uint64_t order = NextOrder(card_order);
    Shard& shard = shards_[ThisThreadShard()];
    std::lock_guard lock(shard.mutex);
    shard.Record(event, order);
}

uint64_t Trace::RecordedLocked() const noexcept {
    uint64_t recorded = 0;
    for (const Shard& shard : shards_) recorded += shard.recorded;
    return recorded;
}

// Sorts every kept event by its stamp, then keeps the newest that the
// trace's capacity holds, in events and in bytes.
bool Trace::Merge() const noexcept {
    bool fresh = view_valid_;
    for (size_t s = 0; s < kShards; ++s) fresh = fresh && view_changes_[s] == shards_[s].changes;
    if (fresh) return true;
    view_valid_ = false;
    try {
        view_.clear();
        for (size_t s = 0; s < kShards; ++s) {
            for (size_t i = 0; i < shards_[s].count; ++i) {
                view_.push_back(
                    {shards_[s].At(i).order, static_cast<uint32_t>(s), static_cast<uint32_t>(i)});
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::sort(view_.begin(), view_.end(), [](const Entry& a, const Entry& b) {
        return a.order != b.order ? a.order < b.order : a.shard < b.shard;
    });
    size_t kept = 0;
    size_t bytes = 0;
    while (kept < view_.size() && kept < event_capacity_) {
        const Slot& slot = SlotOf(view_[view_.size() - 1 - kept]);
        const size_t held = size_t{slot.input_held} + slot.output_held;
        if (kept > 0 && bytes + held > byte_capacity_) break;
        bytes += held;
        ++kept;
    }
    view_.erase(view_.begin(), view_.end() - static_cast<std::ptrdiff_t>(kept));
    for (size_t s = 0; s < kShards; ++s) view_changes_[s] = shards_[s].changes;
    view_valid_ = true;
    return true;
}

void Trace::Clear() noexcept {
    const AllShards lock(*this);
    for (Shard& shard : shards_) shard.Empty();
}

size_t Trace::Length() const noexcept {
    const AllShards lock(*this);
    return Merge() ? view_.size() : 0;
}

uint64_t Trace::Dropped() const noexcept {
    const AllShards lock(*this);
    const uint64_t recorded = RecordedLocked();
    return Merge() ? recorded - view_.size() : recorded;
}

bool Trace::SetCapacity(size_t events, size_t bytes) noexcept {
    if (events == 0 || bytes == 0 || events > size_t{KYN_SIM_TRACE_MAX_EVENTS} ||
        bytes > size_t{KYN_SIM_TRACE_MAX_BYTES}) {
        return false;
    }
    const AllShards lock(*this);
    // Storage for the shards that have some, and for the caller's: all of it
    // is had, or nothing changes.
    std::array<Shard, kShards> fresh;
    for (size_t s = 0; s < kShards; ++s) {
        if (!shards_[s].slots && s != ThisThreadShard()) continue;
        fresh[s].event_capacity = events;
        fresh[s].byte_capacity = bytes;
        if (!fresh[s].Allocate()) return false;
    }
    event_capacity_ = events;
    byte_capacity_ = bytes;
    for (size_t s = 0; s < kShards; ++s) {
        Shard& shard = shards_[s];
        shard.event_capacity = events;
        shard.byte_capacity = bytes;
        shard.slots = std::move(fresh[s].slots);
        shard.bytes = std::move(fresh[s].bytes);
        shard.Empty();
    }
    return true;
}

void Trace::RestoreDefaults() noexcept {
    {
        const AllShards lock(*this);
        if (event_capacity_ == KYN_SIM_TRACE_DEFAULT_EVENTS &&
            byte_capacity_ == KYN_SIM_TRACE_DEFAULT_BYTES) {
            for (Shard& shard : shards_) shard.Empty();
            return;
        }
    }
    if (!SetCapacity(KYN_SIM_TRACE_DEFAULT_EVENTS, KYN_SIM_TRACE_DEFAULT_BYTES)) Clear();
}

bool Trace::Copy(size_t index, KynSimEvent& out) const noexcept {
    const AllShards lock(*this);
    if (!Merge() || index >= view_.size()) return false;
    const Shard& shard = shards_[view_[index].shard];
    const Slot& slot = SlotOf(view_[index]);
    out.kind = slot.kind;
    out.time_us = slot.time_us;
    std::memcpy(out.card, slot.card.data(), sizeof out.card);
    out.code = slot.code;
    out.input_length = slot.input_length;
    out.output_length = slot.output_length;
    out.bytes_written = slot.bytes_written;
    out.success = slot.success ? 1 : 0;
    out.pause_ms = slot.pause_ms;
    out.os_error = slot.os_error;
    out.refusal = slot.refusal != nullptr ? slot.refusal : "";
    out.input_held = slot.input_held;
    out.output_held = slot.output_held;
    if (out.input != nullptr)
        shard.GetBytes(slot.bytes_begin, out.input, std::min(slot.input_held, out.input_capacity));
    if (out.output != nullptr) {
        shard.GetBytes(slot.bytes_begin + slot.input_held, out.output,
                       std::min(slot.output_held, out.output_capacity));
    }
    return true;
}

std::string Trace::Describe() const {
    const AllShards lock(*this);
    if (!Merge()) return "(the trace cannot be read: out of memory)\n";
    const uint64_t dropped = RecordedLocked() - view_.size();
    std::string text;
    if (dropped != 0) {
        char note[64];
        const int length = std::snprintf(note, sizeof note, "(%llu earlier events dropped)\n",
                                         static_cast<unsigned long long>(dropped));
        if (length > 0) text.append(note, static_cast<size_t>(length));
    }
    std::vector<uint8_t> bytes;
    char line[256];
    for (const Entry& entry : view_) {
        const Slot& slot = SlotOf(entry);
        bytes.resize(size_t{slot.input_held} + slot.output_held);
        shards_[entry.shard].GetBytes(slot.bytes_begin, bytes.data(), bytes.size());
        kyn::trace::RequestLine request;
        request.time_us = slot.time_us;
        request.device = slot.card.data();
        request.code = slot.code;
        request.input = slot.has_input ? bytes.data() : nullptr;
        request.input_length = slot.input_length;
        request.input_held = slot.input_held;
        request.output_length = slot.output_length;
        request.output = bytes.data() + slot.input_held;
        request.bytes_written = slot.output_held;
        request.success = slot.success;
        request.os_error = slot.os_error;
        request.os_error_text = slot.refusal;
        const auto render = [&](char* out, size_t size) {
            return slot.kind == KYN_SIM_EVENT_PAUSE
                       ? kyn::trace::FormatPauseLine(slot.time_us, slot.pause_ms, out, size)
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
