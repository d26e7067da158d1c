// The virtual card's request decoding on any request: any code, any input, any
// declared output length. Input and output are heap blocks of exactly their
// lengths, so a read or write past either is a sanitizer error; the card must
// never write more than the declared output.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kynsim.h"

namespace {

constexpr uint32_t kCodes[] = {
    KYN_IOCTL_SEND_COMMAND,
    KYN_IOCTL_SEND_QUERY,
    KYN_IOCTL_GET_DRIVER_VERSION,
    KYN_IOCTL_READ_POSITIONS,
    KYN_IOCTL_READ_REGISTERS,
    KYN_IOCTL_WRITE_REGISTERS,
    KYN_IOCTL_GET_COMMAND_SPACE,
    KYN_IOCTL_GET_BULK_SPACE,
    KYN_IOCTL_SEND_BULK_BLOCK,
    KYN_IOCTL_GET_BUFFER_SELECTION,
    KYN_IOCTL_GET_CONTROLLER_FLAGS,
    KYN_IOCTL_GET_DONE_FLAGS,
    KYN_IOCTL_GET_LIMIT_FLAGS,
    KYN_IOCTL_GET_SLIP_FLAGS,
    KYN_IOCTL_CLEAR_CONTROLLER_FLAGS,
    KYN_IOCTL_CLEAR_DONE_FLAGS,
    KYN_IOCTL_CLEAR_LIMIT_FLAGS,
    KYN_IOCTL_CLEAR_SLIP_FLAGS,
    0x83002000u,  // no such request
};

KynHandle Card() {
    static KynHandle handle = [] {
        KynSimUseVirtualClock(1);
        KynSimTraceEnable(0);
        return GetKynHandle("simfuzz");
    }();
    return handle;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint32_t code = kCodes[data[0] % (sizeof kCodes / sizeof kCodes[0])];
    const uint32_t output_length = (uint32_t{data[1]} << 8 | data[2]) % 600;
    if (data[1] & 0x80)
        KynSimQueueReply("simfuzz", data + 3, static_cast<uint32_t>(size - 3) % 129);

    std::vector<uint8_t> input(data + 3, data + size);
    std::vector<uint8_t> output(output_length, 0xA5);
    KynSimRequestDirect(Card(), code, input.empty() ? nullptr : input.data(),
                        static_cast<uint32_t>(input.size()),
                        output.empty() ? nullptr : output.data(), output_length);
    KynSimClearReplies("simfuzz");
    return 0;
}
