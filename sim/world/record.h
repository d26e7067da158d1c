// The record of a card's motion: samples taken at a fixed interval of the clock into a ring
// of fixed capacity, written out as CSV. The controller takes the samples as its time
// advances, each at its exact instant from the closed-form motion, so a long virtual wait
// costs one evaluation per sample and nothing when recording is off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kynsim.h"

namespace kynsim::world {

class Recorder {
public:
    static constexpr uint64_t kLongestInterval = 3600000000ull;  // an hour
    static constexpr uint32_t kLargestCapacity = 10000000;

    // Starts anew from the clock time now_us; false (nothing changed) when an argument is
    // out of range.
    bool Start(uint64_t now_us, uint64_t interval_us, uint32_t capacity, uint32_t mask);
    void Stop() noexcept { on_ = false; }
    void Clear() noexcept;

    bool On() const noexcept { return on_; }
    // The time of the next sample due; meaningful while on.
    uint64_t NextDue() const noexcept { return next_us_; }
    // Stores a sample taken at NextDue() and moves on to the one after.
    void Add(const KynSimSample& sample);

    size_t Length() const noexcept { return count_; }
    uint64_t Dropped() const noexcept { return dropped_; }
    uint32_t Mask() const noexcept { return mask_; }
    // Sample index, 0 the oldest held; false when out of range.
    bool Sample(size_t index, KynSimSample& sample) const noexcept;

    // The header row and a row per sample, each ending in a line feed.
    std::string Csv() const;

private:
    std::vector<KynSimSample> ring_;
    size_t first_ = 0;
    size_t count_ = 0;
    uint64_t dropped_ = 0;
    uint64_t interval_us_ = 0;
    uint64_t next_us_ = 0;
    uint32_t mask_ = 0;
    bool on_ = false;
};

// Writes text to path whole, or leaves nothing behind; false on failure.
bool WriteFileWhole(const char* path, const std::string& text);

}  // namespace kynsim::world
