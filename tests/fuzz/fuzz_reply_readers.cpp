// Every export that reads a reply, on any reply the card might send: up to 128
// bytes, terminated or not. Slots outside a mask and outputs of an empty reply
// must stay as they were.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kynsim.h"
#include "kynvarlex.h"

namespace {

constexpr const char* kCard = "simfuzzreaders";

KynHandle Card() {
    // Set up once, on the first input. The virtual clock is chosen before the card opens, and the
    // handle then serves every later input.
    static KynHandle handle = [] {
        KynSimUseVirtualClock(1);
        KynSimTraceEnable(0);
        return GetKynHandle(kCard);
    }();
    return handle;
}

// Marks an output nobody wrote; every slot and the single value start with it.
constexpr int32_t kUntouched = -777;

void CheckMaskedSlots(uint32_t mask, const int32_t* values) {
    for (int i = 0; i < 10; ++i)
        if (((mask >> i) & 1u) == 0 && values[i] != kUntouched) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t reader = data[0];
    // Ten bits, eight from the second byte and two from the top of the first, folded into 1 to
    // 1023 so the mask is never empty: 0 gives 1, 1022 gives 1023, and 1023 wraps to 1.
    const uint32_t mask = (uint32_t{data[1]} << 2 | (reader >> 6)) % 1023 + 1;
    // An earlier input may have left its reply unread, and it would be answered first.
    KynSimClearReplies(kCard);
    KynSimQueueReply(kCard, data + 2, static_cast<uint32_t>(size - 2 > 128 ? 128 : size - 2));

    KynHandle card = Card();
    int32_t values[10];
    for (int32_t& v : values) v = kUntouched;
    int32_t value = kUntouched;
    uint32_t word = 0xA5A5A5A5u;
    char reply[KYN_REPLY_SIZE];
    KynResultCode result = KynSuccess;
    switch (reader % 10) {
        case 0: result = GetKynAxisVelocity(card, KYN_AXIS_Y, &value); break;
        case 1: result = GetSelectedKynVelocities(card, mask, values); break;
        case 2: result = GetSelectedKynAccelerations(card, mask, values); break;
        case 3: result = GetKynAxisFlags(card, KYN_AXIS_W, &word); break;
        case 4: result = GetKynEncoderFlags(card, KYN_AXIS_K, &word); break;
        case 5: result = GetKynIOBit(card, reader % 16, &value); break;
        case 6: result = GetAllKynIOBits(card, &word); break;
        case 7: result = GetKynIOBitConfig(card, &word); break;
        case 8: result = FindKynAxisRevLimit(card, KYN_AXIS_Z, 500, 1); break;
        default: result = SendKynQueryCommand(card, "QA", reply); break;
    }
    // Only readers 1 and 2 fill the array; for the others the mask is 0, so all ten slots must be
    // untouched.
    CheckMaskedSlots(reader % 10 == 1 || reader % 10 == 2 ? mask : 0, values);
    if (result == KynNoReply && (value != kUntouched || word != 0xA5A5A5A5u)) __builtin_trap();
    // Garbage in a reply may end as success, no reply or a timeout; any other result is a fault.
    if (result != KynSuccess && result != KynNoReply && result != KynTimeout) __builtin_trap();
    return 0;
}
