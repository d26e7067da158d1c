// The reply scanner on any bytes a driver might leave in a reply area. The area
// is a heap block of exactly 128 bytes, so any read past it is a sanitizer
// error; bytes the input does not fill stay non-NUL, the worst case of a
// driver that leaves the area unterminated.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "channel/reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte is the program: two bits per scan, which scan comes next.
    const uint8_t program = data[0];
    ++data;
    --size;

    auto area = std::make_unique<char[]>(kyn::kReplySize);
    std::memset(area.get(), 'Z', kyn::kReplySize);
    std::memcpy(area.get(), data, size < kyn::kReplySize ? size : kyn::kReplySize);

    const kyn::ReplyText text(area.get());
    if (text.Size() > kyn::kReplySize) __builtin_trap();
    for (size_t i = 0; i < kyn::kReplySize + 8; ++i) {
        if (i >= text.Size() && text.At(i) != '\0') __builtin_trap();
    }

    kyn::ReplyScanner scanner(text);
    for (int step = 0; step < 64; ++step) {
        int32_t decimal = 0;
        uint32_t hex = 0;
        char c = 0;
        switch ((program >> ((step % 4) * 2)) & 3) {
            case 0: scanner.Decimal(decimal); break;
            case 1: scanner.Hex(hex); break;
            case 2: scanner.Char(c); break;
            default: scanner.Skip(static_cast<size_t>(step)); break;
        }
    }
    return 0;
}
