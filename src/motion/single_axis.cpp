// One axis at a time: absolute and relative moves with and without waiting,
// the two jogs, the single step, and the stops. The moves test the axis first
// and clear its done flag; the jogs and the step test their value first and
// find a bad axis only when its letter is looked up, and touch no flag.
#include <cstdint>
#include <string_view>

#include "channel/axes.h"
#include "channel/export.h"
#include "channel/text.h"
#include "channel/transport.h"
#include "motion/axis_command.h"
#include "motion/completion.h"

namespace {

using kyn::CommandText;
using kyn::ResultCode;

constexpr std::string_view kAbsoluteMove = "AXMA%ld;GDID";
constexpr std::string_view kRelativeMove = "AXMR%ld;GDID";
constexpr std::string_view kJog = "AXJG%ld;";
constexpr std::string_view kFractionalJog = "AXJF%-f;";
// Indexed by direction: 0 plus, 1 minus.
constexpr std::string_view kStepTexts[] = {"AXMPMO;", "AXMMMO;"};
constexpr std::string_view kStopAxis = "AXST";
constexpr char kStopAll[] = "SA";

// A time-out leaves the axis moving: no stop is sent.
ResultCode MoveAndWait(KynHandle handle, int32_t axis, int32_t position, std::string_view pattern,
                       int32_t timeout_ms) noexcept {
    const ResultCode sent = kyn::motion::StartAxisCommand(handle, axis, position, pattern);
    if (sent != kyn::Success) return sent;
    return kyn::motion::WaitForDone(handle, kyn::motion::DoneMaskOf(axis), timeout_ms);
}

// The axis check of the value-first calls: no letter, nothing sent.
ResultCode SendForAxis(KynHandle handle, CommandText text, int32_t axis) noexcept {
    if (!text.PlaceAxisLetter(axis)) return kyn::InvalidAxis;
    return kyn::SendText(handle, text);
}

}  // namespace

extern "C" {

KYN_EXPORT KynResultCode KYN_CALL MoveKynAxisAbs(KynHandle handle, int32_t axis, int32_t position) {
    return kyn::motion::StartAxisCommand(handle, axis, position, kAbsoluteMove);
}

KYN_EXPORT KynResultCode KYN_CALL MoveKynAxisAbsWait(KynHandle handle, int32_t axis,
                                                     int32_t position, int32_t timeout_ms) {
    return MoveAndWait(handle, axis, position, kAbsoluteMove, timeout_ms);
}

KYN_EXPORT KynResultCode KYN_CALL MoveKynAxisRel(KynHandle handle, int32_t axis, int32_t distance) {
    return kyn::motion::StartAxisCommand(handle, axis, distance, kRelativeMove);
}

KYN_EXPORT KynResultCode KYN_CALL MoveKynAxisRelWait(KynHandle handle, int32_t axis,
                                                     int32_t distance, int32_t timeout_ms) {
    return MoveAndWait(handle, axis, distance, kRelativeMove, timeout_ms);
}

KYN_EXPORT KynResultCode KYN_CALL MoveKynAxisIndefinite(KynHandle handle, int32_t axis,
                                                        int32_t velocity) {
    if (!kyn::ranges::kJogVelocity.Contains(velocity)) return kyn::InvalidParameter;
    return SendForAxis(handle, kyn::Format(kJog, velocity), axis);
}

KYN_EXPORT KynResultCode KYN_CALL MoveKynAxisFractional(KynHandle handle, int32_t axis,
                                                        double velocity) {
    if (!kyn::IsFractionalJogVelocity(velocity)) return kyn::InvalidParameter;
    return SendForAxis(handle, kyn::Format(kFractionalJog, velocity), axis);
}

KYN_EXPORT KynResultCode KYN_CALL MoveKynAxisOneStep(KynHandle handle, int32_t axis,
                                                     int32_t direction) {
    if (!kyn::ranges::kSwitch.Contains(direction)) return kyn::InvalidParameter;
    return SendForAxis(handle, CommandText(kStepTexts[direction]), axis);
}

KYN_EXPORT KynResultCode KYN_CALL StopKynAxis(KynHandle handle, int32_t axis) {
    return SendForAxis(handle, CommandText(kStopAxis), axis);
}

KYN_EXPORT KynResultCode KYN_CALL StopAllKynAxes(KynHandle handle) {
    return kyn::SendText(handle, kStopAll);
}

}  // extern "C"
