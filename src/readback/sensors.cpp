// The limit and home sensor inputs, read from the card's shared memory. One
// register request each, no pause; the word starts at 0 and the request's
// outcome is not looked at, so a refused read gives no inputs (limits 0,
// and every home bit set, since home inputs are reported inverted).
#include <cstdint>

#include "channel/arguments.h"
#include "channel/axes.h"
#include "channel/driver.h"
#include "channel/export.h"
#include "channel/result.h"

namespace {

// The card lays the limit inputs out as X to S in bytes 0 and 1 and W, K in
// two bits of bytes 2 and 3; callers get each set of ten in axis order.
struct BitGroup {
    unsigned from;   // first register bit
    unsigned width;  // bits in the group
    unsigned to;     // first result bit
};

constexpr BitGroup kLimitInputGroups[] = {
    {0, 8, 0},    // first input of X to S
    {16, 2, 8},   // first input of W, K
    {8, 8, 10},   // second input of X to S
    {24, 2, 18},  // second input of W, K
};

constexpr uint32_t LimitSensorWord(uint32_t reg) noexcept {
    uint32_t word = 0;
    for (const BitGroup& group : kLimitInputGroups) {
        const uint32_t field = (reg >> group.from) & ((uint32_t{1} << group.width) - 1);
        word |= field << group.to;
    }
    return word;
}

static_assert(LimitSensorWord(0x00010100u) == 0x500u);
static_assert(LimitSensorWord(0x02000000u) == 0x80000u);
static_assert(LimitSensorWord(0xFFFFFFFFu) == 0xFFFFFu);

// One home input per axis, in the axis bits.
constexpr uint32_t HomeSensorWord(uint32_t reg) noexcept { return ~reg & kyn::kAllAxesMask; }

uint32_t ReadRegister(KynHandle handle, uint32_t offset) noexcept {
    uint32_t word = 0;
    kyn::ReadRegisters(handle, offset, 1, &word);
    return word;
}

}  // namespace

extern "C" {

KYN_EXPORT KynResultCode KYN_CALL GetKynLimitSensors(KynHandle handle, uint32_t* sensors) {
    if (!kyn::AllGiven(sensors)) return kyn::InvalidParameter;
    *sensors = LimitSensorWord(ReadRegister(handle, kyn::kRegLimitInputs));
    return kyn::Success;
}

KYN_EXPORT KynResultCode KYN_CALL GetKynHomeSensors(KynHandle handle, uint32_t* sensors) {
    if (!kyn::AllGiven(sensors)) return kyn::InvalidParameter;
    *sensors = HomeSensorWord(ReadRegister(handle, kyn::kRegHomeInputs));
    return kyn::Success;
}

}  // extern "C"
