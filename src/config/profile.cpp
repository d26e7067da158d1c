// Motion profile: position preset, velocities, acceleration and ramp shapes.
// Every one of these tests its value before its axis, so a bad value and a
// bad axis give InvalidParameter. The cosine, linear and parabolic selectors
// also have a whole-controller form, reached by the axis argument 1023 alone.
#include <cstdint>

#include "channel/axes.h"
#include "channel/export.h"
#include "config/setting.h"

namespace {

using kyn::config::AllAxesForm;
using kyn::config::ApplySetting;
using kyn::config::Axis;
using kyn::config::Setting;
using kyn::config::Value;
using kyn::config::ValueOrZero;
namespace ranges = kyn::ranges;

constexpr Setting kAxisPosition{
    .checks = {Value(0, ranges::kPosition), Axis()},
    .sends = {"AXLP%ld;"},
};
constexpr Setting kAxisBaseVelocity{
    .checks = {Value(0, ranges::kBaseVelocity), Axis()},
    .sends = {"AXVB%ld;"},
};
constexpr Setting kAxisVelocity{
    .checks = {Value(0, ranges::kVelocity), Axis()},
    .sends = {"AXVL%ld;"},
};
constexpr Setting kAxisAcceleration{
    .checks = {Value(0, ranges::kAcceleration), Axis()},
    .sends = {"AXAC%ld;"},
};
constexpr Setting kCosineRamp{
    .checks = {AllAxesForm(), Axis()},
    .sends = {"AXSC"},
    .sends_all_axes = {"CN"},
};
constexpr Setting kLinearRamp{
    .checks = {AllAxesForm(), Axis()},
    .sends = {"AXLA"},
    .sends_all_axes = {"PF"},
};
// The whole-controller form of factor 0 is the bare command, without ";".
constexpr Setting kParabolicRamp{
    .checks = {ValueOrZero(0, ranges::kParabolicFactor), AllAxesForm(), Axis()},
    .sends = {"AXPR%-d;"},
    .sends_all_axes = {"PN%-d;", "PN"},
};
// No whole-controller form: 1023 is refused like any other multi-bit value.
constexpr Setting kSCurveRamp{
    .checks = {Value(0, ranges::kSCurveFactor), Axis()},
    .sends = {"AXSS%-d;"},
};

}  // namespace

extern "C" {

KYN_EXPORT KynResultCode KYN_CALL SetKynAxisPosition(KynHandle handle, int32_t axis,
                                                     int32_t position) {
    return ApplySetting(handle, kAxisPosition, {axis, {position}});
}

KYN_EXPORT KynResultCode KYN_CALL SetKynAxisBaseVelocity(KynHandle handle, int32_t axis,
                                                         int32_t velocity) {
    return ApplySetting(handle, kAxisBaseVelocity, {axis, {velocity}});
}

KYN_EXPORT KynResultCode KYN_CALL SetKynAxisVelocity(KynHandle handle, int32_t axis,
                                                     int32_t velocity) {
    return ApplySetting(handle, kAxisVelocity, {axis, {velocity}});
}

KYN_EXPORT KynResultCode KYN_CALL SetKynAxisAcceleration(KynHandle handle, int32_t axis,
                                                         int32_t acceleration) {
    return ApplySetting(handle, kAxisAcceleration, {axis, {acceleration}});
}

KYN_EXPORT KynResultCode KYN_CALL SelectKynCosineRamp(KynHandle handle, int32_t axis) {
    return ApplySetting(handle, kCosineRamp, {axis, {}});
}

KYN_EXPORT KynResultCode KYN_CALL SelectKynLinearRamp(KynHandle handle, int32_t axis) {
    return ApplySetting(handle, kLinearRamp, {axis, {}});
}

KYN_EXPORT KynResultCode KYN_CALL SelectKynParabolicRamp(KynHandle handle, int32_t axis,
                                                         int32_t factor) {
    return ApplySetting(handle, kParabolicRamp, {axis, {factor}});
}

KYN_EXPORT KynResultCode KYN_CALL SelectKynSCurveRamp(KynHandle handle, int32_t axis,
                                                      int32_t factor) {
    return ApplySetting(handle, kSCurveRamp, {axis, {factor}});
}

}  // extern "C"
