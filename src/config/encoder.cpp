// Encoder and closed loop: slip detection and tolerance, the encoder ratio and
// position hold with its dead band, gain and velocity. The axis is tested
// first everywhere except in SetKynHoldVelocity, which tests its value first.
#include <cstdint>

#include "channel/axes.h"
#include "channel/export.h"
#include "config/setting.h"

namespace {

using kyn::config::ApplySetting;
using kyn::config::Axis;
using kyn::config::Setting;
using kyn::config::Switch;
using kyn::config::Value;
namespace ranges = kyn::ranges;

constexpr Setting kSlipDetection{
    .checks = {Axis()},
    .sends = {"AXIS"},
};
// Position hold has two export names, SetKynAxisPidEnable and
// SetKynEncoderHoldMode; they share this entry so they cannot drift apart.
constexpr Setting kPositionHold{
    .checks = {Axis(), Switch(0)},
    .sends = {"AXHN", "AXHF"},
};
constexpr Setting kEncoderRatio{
    .checks = {Axis(), Value(0, ranges::kRatio), Value(1, ranges::kRatio)},
    .sends = {"AXER%-d,%-d;"},
};
constexpr Setting kHoldDeadBand{
    .checks = {Axis(), Value(0, ranges::kTolerance)},
    .sends = {"AXHD%-d;"},
};
constexpr Setting kSlipTolerance{
    .checks = {Axis(), Value(0, ranges::kTolerance)},
    .sends = {"AXES%-d;"},
};
constexpr Setting kHoldGain{
    .checks = {Axis(), Value(0, ranges::kRatio)},
    .sends = {"AXHG%-d;"},
};
constexpr Setting kHoldVelocity{
    .checks = {Value(0, ranges::kVelocity), Axis()},
    .sends = {"AXHV%-d;"},
};

}  // namespace

extern "C" {

// There is no export that switches slip detection off.
KYN_EXPORT KynResultCode KYN_CALL EnableKynSlipDetection(KynHandle handle, int32_t axis) {
    return ApplySetting(handle, kSlipDetection, {axis, {}});
}

KYN_EXPORT KynResultCode KYN_CALL SetKynAxisPidEnable(KynHandle handle, int32_t axis, int32_t on) {
    return ApplySetting(handle, kPositionHold, {axis, {on}});
}

KYN_EXPORT KynResultCode KYN_CALL SetKynEncoderHoldMode(KynHandle handle, int32_t axis,
                                                        int32_t on) {
    return ApplySetting(handle, kPositionHold, {axis, {on}});
}

KYN_EXPORT KynResultCode KYN_CALL SetKynEncoderRatio(KynHandle handle, int32_t axis, int32_t first,
                                                     int32_t second) {
    return ApplySetting(handle, kEncoderRatio, {axis, {first, second}});
}

KYN_EXPORT KynResultCode KYN_CALL SetKynHoldDeadBand(KynHandle handle, int32_t axis,
                                                     int32_t dead_band) {
    return ApplySetting(handle, kHoldDeadBand, {axis, {dead_band}});
}

KYN_EXPORT KynResultCode KYN_CALL SetKynEncoderSlipTolerance(KynHandle handle, int32_t axis,
                                                             int32_t tolerance) {
    return ApplySetting(handle, kSlipTolerance, {axis, {tolerance}});
}

KYN_EXPORT KynResultCode KYN_CALL SetKynHoldGain(KynHandle handle, int32_t axis, int32_t gain) {
    return ApplySetting(handle, kHoldGain, {axis, {gain}});
}

KYN_EXPORT KynResultCode KYN_CALL SetKynHoldVelocity(KynHandle handle, int32_t axis,
                                                     int32_t velocity) {
    return ApplySetting(handle, kHoldVelocity, {axis, {velocity}});
}

}  // extern "C"
