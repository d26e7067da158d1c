/*
 * Stores events in two rings, one of fixed-size slots and one of the bytes the slots refer to.
 * Record drops old events until the new one fits, fills the slot after the newest and appends its
 * input and output bytes; Copy and Describe read them back, oldest first. Byte positions count up
 * without wrapping and are reduced to the ring's size only on access, so the space in use is a
 * plain subtraction. One mutex guards both rings, and the private helpers expect it to be held.
 */
#include "trace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/trace_line.h"

namespace kynsim {

bool Trace::Allocate() noexcept {
    // Default-initialised on purpose: no page is touched before an event needs it.
    std::unique_ptr<Slot[]> slots(new (std::nothrow) Slot[event_capacity_]);
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[byte_capacity_]);
    // Nothing is replaced until both blocks exist, so a failure leaves the old storage and its
    // events intact.
    if (!slots || !bytes) return false;
    slots_ = std::move(slots);
    bytes_ = std::move(bytes);
    return true;
}

// The byte ring needs no update: its used part starts at the oldest slot's bytes_begin, which
// moves on with first_. There must be an event to drop.
void Trace::DropOldest() noexcept {
    first_ = first_ + 1 == event_capacity_ ? 0 : first_ + 1;
    --count_;
    ++dropped_;
}

// Appends at the ring's write position, wrapping at its end.
void Trace::PutBytes(const uint8_t* bytes, size_t count) noexcept {
    if (count == 0) return;
    const size_t first_part = std::min(count, byte_capacity_ - bytes_write_);
    std::memcpy(bytes_.get() + bytes_write_, bytes, first_part);
    if (first_part < count) std::memcpy(bytes_.get(), bytes + first_part, count - first_part);
    bytes_write_ += count;
    // One subtraction is enough, since count is never more than the ring's capacity.
    if (bytes_write_ >= byte_capacity_) bytes_write_ -= byte_capacity_;
    bytes_end_ += count;
}

void Trace::GetBytes(uint64_t position, uint8_t* bytes, size_t count) const noexcept {
    if (count == 0) return;
    // In a ring of 100 bytes, position 1095 starts at 95; a read of 10 takes 5 bytes there and 5
    // from the front.
    const auto start = static_cast<size_t>(position % byte_capacity_);
    const size_t first_part = std::min(count, byte_capacity_ - start);
    std::memcpy(bytes, bytes_.get() + start, first_part);
    std::memcpy(bytes + first_part, bytes_.get(), count - first_part);
}

void Trace::Record(const EventRecord& event) noexcept {
    std::lock_guard lock(mutex_);
    // Slots and bytes are allocated together, so testing one covers both. A failed attempt is made
    // again at the next event.
    if (!slots_ && !Allocate()) {
        ++dropped_;
        return;
    }
    // Bytes beyond what the ring holds at all are not kept; the lengths still say
    // what the request had.
    const size_t input_held =
        event.input != nullptr ? std::min<size_t>(event.input_length, byte_capacity_) : 0;
    const size_t output_held =
        event.output != nullptr ? std::min<size_t>(event.bytes_written, byte_capacity_ - input_held)
                                : 0;
    const size_t needed = input_held + output_held;
    // With 100 bytes of capacity, the oldest event at 950, the end at 1040 and 20 bytes needed,
    // the span would be 110, so the oldest goes; if the next begins at 980 the span is 80 and the
    // loop ends. It also ends on an empty ring, because needed is at most the capacity.
    while (count_ > 0 && (count_ == event_capacity_ ||
                          bytes_end_ + needed - At(0).bytes_begin > byte_capacity_)) {
        DropOldest();
    }
    Slot& slot = slots_[SlotOf(count_)];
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
    // Only the pointer is kept, so the text must outlive the event.
    slot.refusal = event.refusal;
    slot.success = event.success;
    slot.has_input = event.input != nullptr;
    slot.input_held = static_cast<uint32_t>(input_held);
    slot.output_held = static_cast<uint32_t>(output_held);
    // Has to be taken before PutBytes moves bytes_end_ on.
    slot.bytes_begin = bytes_end_;
    PutBytes(event.input, input_held);
    PutBytes(event.output, output_held);
    ++count_;
}

void Trace::Clear() noexcept {
    std::lock_guard lock(mutex_);
    // The byte positions stay where they are: bytes_end_ and bytes_write_ still agree, and with no
    // events the whole byte ring counts as free.
    first_ = 0;
    count_ = 0;
    dropped_ = 0;
}

size_t Trace::Length() const noexcept {
    std::lock_guard lock(mutex_);
    return count_;
}

uint64_t Trace::Dropped() const noexcept {
    std::lock_guard lock(mutex_);
    return dropped_;
}

bool Trace::SetCapacity(size_t events, size_t bytes) noexcept {
    if (events == 0 || bytes == 0 || events > size_t{KYN_SIM_TRACE_MAX_EVENTS} ||
        bytes > size_t{KYN_SIM_TRACE_MAX_BYTES}) {
        return false;
    }
    std::lock_guard lock(mutex_);
    const size_t old_events = event_capacity_, old_bytes = byte_capacity_;
    // Allocate takes its sizes from these members, so they are set first and put back if it fails.
    event_capacity_ = events;
    byte_capacity_ = bytes;
    if (!Allocate()) {
        event_capacity_ = old_events;
        byte_capacity_ = old_bytes;
        return false;
    }
    first_ = 0;
    count_ = 0;
    dropped_ = 0;
    // Both start again at 0, since the old write position may lie outside the new ring.
    bytes_end_ = 0;
    bytes_write_ = 0;
    return true;
}

void Trace::RestoreDefaults() noexcept {
    {
        // The lock ends with this block because SetCapacity and Clear take it themselves. With the
        // default sizes already in place, the storage is kept and only emptied.
        std::lock_guard lock(mutex_);
        if (event_capacity_ == KYN_SIM_TRACE_DEFAULT_EVENTS &&
            byte_capacity_ == KYN_SIM_TRACE_DEFAULT_BYTES) {
            first_ = count_ = 0;
            dropped_ = 0;
            return;
        }
    }
    if (!SetCapacity(KYN_SIM_TRACE_DEFAULT_EVENTS, KYN_SIM_TRACE_DEFAULT_BYTES)) Clear();
}

bool Trace::Copy(size_t index, KynSimEvent& out) const noexcept {
    std::lock_guard lock(mutex_);
    if (index >= count_) return false;
    const Slot& slot = At(index);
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
    // The caller sets the areas and their capacities in out beforehand. A small area gets the
    // leading bytes, and input_held tells how many there were to copy.
    if (out.input != nullptr)
        GetBytes(slot.bytes_begin, out.input, std::min(slot.input_held, out.input_capacity));
    if (out.output != nullptr) {
        GetBytes(slot.bytes_begin + slot.input_held, out.output,
                 std::min(slot.output_held, out.output_capacity));
    }
    return true;
}

std::string Trace::Describe() const {
    std::lock_guard lock(mutex_);
    std::string text;
    if (dropped_ != 0) {
        char note[64];
        const int length = std::snprintf(note, sizeof note, "(%llu earlier events dropped)\n",
                                         static_cast<unsigned long long>(dropped_));
        if (length > 0) text.append(note, static_cast<size_t>(length));
    }
    std::vector<uint8_t> bytes;
    char line[256];
    for (size_t i = 0; i < count_; ++i) {
        const Slot& slot = At(i);
        bytes.resize(size_t{slot.input_held} + slot.output_held);
        GetBytes(slot.bytes_begin, bytes.data(), bytes.size());
        kyn::trace::RequestLine request;
        request.time_us = slot.time_us;
        request.device = slot.card.data();
        request.code = slot.code;
        request.input = slot.has_input ? bytes.data() : nullptr;
        request.input_length = slot.input_length;
        request.input_held = slot.input_held;
        request.output_length = slot.output_length;
        request.output = bytes.data() + slot.input_held;
        // The held count and not the written one, because bytes contains no more than the ring
        // kept.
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
        // The formatter returns the full length even when the line does not fit. 255 characters
        // fit beside the terminator; a line of 300 is rendered again into a string of 300, with
        // size 301 so that the terminator falls on the string's own.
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
