/*
 * Keeps the latest samples in a ring of fixed capacity and writes them out as CSV. Start sizes the
 * ring and must succeed before samples can be kept; after that Add gives up the oldest sample once
 * the ring is full and counts the loss, while Sample and Csv read from oldest to newest.
 */
#include "record.h"

#include <cstdio>
#include <string_view>

namespace kynsim::world {

bool Recorder::Start(uint64_t now_us, uint64_t interval_us, uint32_t capacity, uint32_t mask) {
    if (interval_us == 0 || interval_us > kLongestInterval) return false;
    if (capacity == 0 || capacity > kLargestCapacity) return false;
    if (mask == 0 || (mask & ~uint32_t{KYN_ALL_AXES}) != 0) return false;
    ring_.assign(capacity, KynSimSample{});
    first_ = count_ = 0;
    dropped_ = 0;
    interval_us_ = interval_us;
    next_us_ = now_us;
    mask_ = mask;
    on_ = true;
    return true;
}

// Forgets the samples but keeps the ring's storage, the axis mask and the schedule.
void Recorder::Clear() noexcept {
    first_ = count_ = 0;
    dropped_ = 0;
}

void Recorder::Add(const KynSimSample& sample) {
    // An empty ring has no slots, and the modulo below would divide by zero.
    if (ring_.empty()) return;
    // With capacity 3 and a full ring starting at slot 0, first_ moves to 1, count_ drops to 2,
    // and the sample lands in slot (1 + 2) % 3 = 0, the one just given up.
    if (count_ == ring_.size()) {
        first_ = (first_ + 1) % ring_.size();
        --count_;
        ++dropped_;
    }
    ring_[(first_ + count_) % ring_.size()] = sample;
    ++count_;
    // Advances from the previous due time, not from the sample's own time, so a late sample does
    // not shift the schedule.
    next_us_ += interval_us_;
}

bool Recorder::Sample(size_t index, KynSimSample& sample) const noexcept {
    if (index >= count_) return false;
    sample = ring_[(first_ + index) % ring_.size()];
    return true;
}

namespace {

constexpr std::string_view kLetters = "XYZTUVRSWK";

void AppendNumber(std::string& line, long long value) {
    // The longest 64-bit value takes 21 characters with its sign and terminator.
    char digits[24];
    const int length = std::snprintf(digits, sizeof digits, "%lld", value);
    line.append(digits, static_cast<size_t>(length));
}

}  // namespace

std::string Recorder::Csv() const {
    std::string text = "time_us";
    for (size_t axis = 0; axis < kLetters.size(); ++axis) {
        if (((mask_ >> axis) & 1u) == 0) continue;
        for (const char* column : {"_motor", "_encoder", "_velocity", "_done", "_limit", "_slip"}) {
            text += ',';
            text += kLetters[axis];
            text += column;
        }
    }
    text += '\n';
    KynSimSample sample{};
    for (size_t i = 0; Sample(i, sample); ++i) {
        AppendNumber(text, static_cast<long long>(sample.time_us));
        for (size_t axis = 0; axis < kLetters.size(); ++axis) {
            if (((mask_ >> axis) & 1u) == 0) continue;
            // Must stay in the order of the header's column names; done, limit and slip hold one
            // bit per axis.
            for (const long long value : {static_cast<long long>(sample.motor[axis]),
                                          static_cast<long long>(sample.encoder[axis]),
                                          static_cast<long long>(sample.velocity[axis]),
                                          static_cast<long long>((sample.done >> axis) & 1u),
                                          static_cast<long long>((sample.limit >> axis) & 1u),
                                          static_cast<long long>((sample.slip >> axis) & 1u)}) {
                text += ',';
                AppendNumber(text, value);
            }
        }
        text += '\n';
    }
    return text;
}

bool WriteFileWhole(const char* path, const std::string& text) {
    if (path == nullptr) return false;
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Buffered bytes may be written only at fclose, so its result counts as well; on failure the
    // partial file is removed.
    const bool closed = std::fclose(file) == 0;
    if (written && closed) return true;
    std::remove(path);
    return false;
}

}  // namespace kynsim::world
