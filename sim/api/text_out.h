// How the virtual card's C API hands a text to its caller: as much as fits,
// always terminated, and the whole text's length returned, so a caller can
// ask again with room for it.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace kynsim {

inline size_t CopyTextOut(std::string_view text, char* out, size_t size) noexcept {
    if (out != nullptr && size > 0) {
        const size_t count = text.size() < size ? text.size() : size - 1;
        std::memcpy(out, text.data(), count);
        out[count] = '\0';
    }
    return text.size();
}

}  // namespace kynsim
