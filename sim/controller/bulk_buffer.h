// The card's bulk buffer: a bounded queue of command texts that the card runs
// in order as motion completes. A block is split into texts at NUL, CR and
// LF; each text holds its bytes (its separators included) until it has run,
// so the free space shrinks as blocks arrive and recovers as texts finish.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace kynsim::ctrl {

inline constexpr size_t kBulkCapacityMax = 500000;
inline constexpr size_t kBulkCapacityMin = 1024;

struct BulkText {
    std::string text;
    size_t bytes = 0;      // what the text takes up in the buffer
    size_t cursor = 0;     // where running stopped, waiting for an axis
    bool checked = false;  // the whole text has been parsed without error
};

class BulkBuffer {
public:
    size_t Capacity() const noexcept { return capacity_; }
    size_t Free() const noexcept { return capacity_ - used_; }
    bool Empty() const noexcept { return texts_.empty(); }

    // Takes the whole block or, when it does not fit, none of it.
    bool AddBlock(std::string_view block);
    // One text as sent with the command request, plus its terminator.
    bool AddText(std::string_view text);
    BulkText& Head() noexcept { return texts_.front(); }
    void PopHead() noexcept;
    void Clear() noexcept;
    // False, changing nothing, when what is queued would not fit.
    bool Resize(size_t capacity) noexcept;

private:
    std::deque<BulkText> texts_;
    size_t capacity_ = kBulkCapacityMax;
    size_t used_ = 0;
};

}  // namespace kynsim::ctrl
