/*
 * Queues command texts with the bytes each one occupies. The bytes of the queued texts add up to
 * used_, which PopHead relies on when it gives space back.
 */
#include "bulk_buffer.h"

namespace kynsim::ctrl {

namespace {

bool IsSeparator(char c) noexcept { return c == '\0' || c == '\n' || c == '\r'; }

}  // namespace

bool BulkBuffer::AddBlock(std::string_view block) {
    if (block.size() > Free()) return false;
    size_t at = 0;
    while (at < block.size()) {
        size_t end = at;
        while (end < block.size() && !IsSeparator(block[end])) ++end;
        // A run of separators belongs to the text before it: "AB\r\nCD" gives AB with 4 bytes and
        // CD with 2. Leading separators form an empty text, so no byte goes uncounted.
        size_t next = end;
        while (next < block.size() && IsSeparator(block[next])) ++next;
        texts_.push_back({std::string(block.substr(at, end - at)), next - at});
        at = next;
    }
    used_ += block.size();
    return true;
}

bool BulkBuffer::AddText(std::string_view text) {
    if (text.size() + 1 > Free()) return false;
    texts_.push_back({std::string(text), text.size() + 1});
    used_ += text.size() + 1;
    return true;
}

void BulkBuffer::PopHead() noexcept {
    used_ -= texts_.front().bytes;
    texts_.pop_front();
}

void BulkBuffer::Clear() noexcept {
    texts_.clear();
    used_ = 0;
}

bool BulkBuffer::Resize(size_t capacity) noexcept {
    if (capacity < used_) return false;
    capacity_ = capacity;
    return true;
}

}  // namespace kynsim::ctrl
