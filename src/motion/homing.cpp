// Bringing one axis to a reference point: the two limit searches, which jog
// and poll the axis status, and the eight home commands, which clear the done
// flag and, in their blocking forms, wait for it. Both stop the axis with the
// unprefixed "ST" when their time runs out; the card applies "QA" and "ST" to
// the axis the call's own first text selected.
#include <cstdint>
#include <iterator>
#include <string_view>

#include "channel/axes.h"
#include "channel/export.h"
#include "channel/reply.h"
#include "channel/text.h"
#include "channel/transport.h"
#include "motion/axis_command.h"
#include "motion/completion.h"

namespace {

using kyn::CommandText;
using kyn::ResultCode;

constexpr char kStatusQuery[] = "QA";
constexpr char kStop[] = "ST";

// A limit search cycle: this pause, then the status query's own 5 ms.
constexpr uint32_t kSearchPollMs = 100;

enum class Direction : uint8_t { Forward, Reverse };

struct LimitSearch {
    std::string_view pattern;
    char direction_letter;  // first character of the status reply
};

// Indexed by Direction.
constexpr LimitSearch kLimitSearches[] = {
    {"AXLNJG%ld;", 'P'},
    {"AXLNJG-%ld;", 'M'},
};

constexpr char kAtLimitLetter = 'L';  // third character of the status reply

void SendStop(KynHandle handle) noexcept {
    // Its outcome is not reported: the caller learns of the time-out either way.
    kyn::SendText(handle, kStop);
}

// Positions past the reply's end read as NUL, so an empty or short reply
// never matches.
bool ShowsLimit(const char* reply, char direction_letter) noexcept {
    const kyn::ReplyText text(reply);
    return text.At(0) == direction_letter && text.At(2) == kAtLimitLetter;
}

ResultCode FindLimit(KynHandle handle, Direction direction, int32_t axis, int32_t velocity,
                     int32_t timeout_ms) noexcept {
    const LimitSearch& search = kLimitSearches[static_cast<uint8_t>(direction)];
    if (!kyn::IsSingleAxis(axis)) return kyn::InvalidAxis;
    if (!kyn::ranges::kVelocity.Contains(velocity)) return kyn::InvalidParameter;
    CommandText jog = kyn::Format(search.pattern, velocity);
    jog.PlaceAxisLetter(axis);
    if (kyn::SendText(handle, jog) != kyn::Success) return kyn::CommandFailed;

    // 64 bits, so spending the budget never overflows even from INT32_MIN.
    int64_t budget = timeout_ms;
    kyn::ReplyArea reply;
    for (;;) {
        kyn::Pause(kSearchPollMs);
        // The whole area is cleared, not only its first byte, so a reply that
        // comes back short or unterminated is never completed by an earlier one.
        reply.Clear();
        kyn::SendQuery(handle, kStatusQuery, reply.bytes);
        // At the limit with no budget left still ends in the stop and Timeout.
        if (budget > 0 && ShowsLimit(reply.bytes, search.direction_letter)) return kyn::Success;
        budget -= kSearchPollMs;
        if (budget <= 0) break;
    }
    SendStop(handle);
    return kyn::Timeout;
}

enum class Home : uint8_t { FwdUseEncoder, FwdUseSwitch, RevUseEncoder, RevUseSwitch };

// Indexed by Home.
constexpr std::string_view kHomePatterns[] = {
    "AXHEHM%ld;ID",
    "AXHSHM%ld;ID",
    "AXHEHR%ld;ID",
    "AXHSHR%ld;ID",
};

ResultCode StartHome(KynHandle handle, Home home, int32_t axis, int32_t position) noexcept {
    return kyn::motion::StartAxisCommand(handle, axis, position,
                                         kHomePatterns[static_cast<uint8_t>(home)]);
}

// Unlike the blocking moves, a home that runs out of time is stopped.
ResultCode HomeAndWait(KynHandle handle, Home home, int32_t axis, int32_t position,
                       int32_t timeout_ms) noexcept {
    const ResultCode sent = StartHome(handle, home, axis, position);
    if (sent != kyn::Success) return sent;
    if (kyn::motion::WaitForDone(handle, kyn::motion::DoneMaskOf(axis), timeout_ms) ==
        kyn::Success) {
        return kyn::Success;
    }
    SendStop(handle);
    return kyn::Timeout;
}

static_assert(std::size(kLimitSearches) == 2 && std::size(kHomePatterns) == 4);

}  // namespace

extern "C" {

KYN_EXPORT KynResultCode KYN_CALL FindKynAxisFwdLimit(KynHandle handle, int32_t axis,
                                                      int32_t velocity, int32_t timeout_ms) {
    return FindLimit(handle, Direction::Forward, axis, velocity, timeout_ms);
}

KYN_EXPORT KynResultCode KYN_CALL FindKynAxisRevLimit(KynHandle handle, int32_t axis,
                                                      int32_t velocity, int32_t timeout_ms) {
    return FindLimit(handle, Direction::Reverse, axis, velocity, timeout_ms);
}

KYN_EXPORT KynResultCode KYN_CALL HomeKynAxisFwdUseEncoder(KynHandle handle, int32_t axis,
                                                           int32_t position) {
    return StartHome(handle, Home::FwdUseEncoder, axis, position);
}

KYN_EXPORT KynResultCode KYN_CALL HomeKynAxisFwdUseEncoderWait(KynHandle handle, int32_t axis,
                                                               int32_t position,
                                                               int32_t timeout_ms) {
    return HomeAndWait(handle, Home::FwdUseEncoder, axis, position, timeout_ms);
}

KYN_EXPORT KynResultCode KYN_CALL HomeKynAxisFwdUseSwitch(KynHandle handle, int32_t axis,
                                                          int32_t position) {
    return StartHome(handle, Home::FwdUseSwitch, axis, position);
}

KYN_EXPORT KynResultCode KYN_CALL HomeKynAxisFwdUseSwitchWait(KynHandle handle, int32_t axis,
                                                              int32_t position,
                                                              int32_t timeout_ms) {
    return HomeAndWait(handle, Home::FwdUseSwitch, axis, position, timeout_ms);
}

KYN_EXPORT KynResultCode KYN_CALL HomeKynAxisRevUseEncoder(KynHandle handle, int32_t axis,
                                                           int32_t position) {
    return StartHome(handle, Home::RevUseEncoder, axis, position);
}

KYN_EXPORT KynResultCode KYN_CALL HomeKynAxisRevUseEncoderWait(KynHandle handle, int32_t axis,
                                                               int32_t position,
                                                               int32_t timeout_ms) {
    return HomeAndWait(handle, Home::RevUseEncoder, axis, position, timeout_ms);
}

KYN_EXPORT KynResultCode KYN_CALL HomeKynAxisRevUseSwitch(KynHandle handle, int32_t axis,
                                                          int32_t position) {
    return StartHome(handle, Home::RevUseSwitch, axis, position);
}

KYN_EXPORT KynResultCode KYN_CALL HomeKynAxisRevUseSwitchWait(KynHandle handle, int32_t axis,
                                                              int32_t position,
                                                              int32_t timeout_ms) {
    return HomeAndWait(handle, Home::RevUseSwitch, axis, position, timeout_ms);
}

}  // extern "C"
