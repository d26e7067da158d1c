// The virtual card's request decoding on any request: any code, any input, any
// declared output length. Input and output are heap blocks of exactly their
// lengths, so a read or write past either is a sanitizer error; the card must
// never write more than the declared output.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "channel/driver_requests.h"
#include "kynsim.h"

namespace {

// Every request of the driver's list, and one code that is in no list.
constexpr uint32_t kUnknownCode = 0x83002000u;
constexpr auto kCodes = [] {
    std::array<uint32_t, kyn::kRequestCount + 1> codes{};
    for (size_t i = 0; i < kyn::kRequestCount; ++i) codes[i] = kyn::kRequests[i].code;
    codes[kyn::kRequestCount] = kUnknownCode;
    return codes;
}();
static_assert(kyn::FindRequest(kUnknownCode) == nullptr);

// A fresh card for every input, so that each run is what its input makes it
// alone: what one run leaves in the card (texts in its buffers, lines in its
// log) would make the next depend on it, and would look to the fuzzer like a
// leak, which it checks for by scanning the whole heap.
// The clock and the trace are the process's, not a card's, and no request
// changes them: they are set once.
KynHandle FreshCard() {
    static const bool kSetUp = [] {
        KynSimUseVirtualClock(1);
        KynSimTraceEnable(0);
        return true;
    }();
    (void)kSetUp;
    KynSimDestroyCard("simfuzz");
    return GetKynHandle("simfuzz");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    KynHandle card = FreshCard();
    const uint32_t code = kCodes[data[0] % kCodes.size()];
    const uint32_t output_length = (uint32_t{data[1]} << 8 | data[2]) % 600;
    if ((data[1] & 0x80) != 0)
        KynSimQueueReply("simfuzz", data + 3, static_cast<uint32_t>(size - 3) % 129);

    std::vector<uint8_t> input(data + 3, data + size);
    std::vector<uint8_t> output(output_length, 0xA5);
    KynSimRequestDirect(card, code, input.empty() ? nullptr : input.data(),
                        static_cast<uint32_t>(input.size()),
                        output.empty() ? nullptr : output.data(), output_length);
    CloseKynHandle(card);
    return 0;
}
