// Limit and home inputs: which home switch state counts as home, the limit
// input polarity, overtravel detection and soft limits. Axis first, then the
// switch; the switch picks one of two texts.
#include <cstdint>

#include "channel/export.h"
#include "config/setting.h"

namespace {

using kyn::config::ApplySetting;
using kyn::config::Axis;
using kyn::config::Setting;
using kyn::config::Switch;

constexpr Setting kHomeSwitchClosed{
    .checks = {Axis()},
    .sends = {"AXHL"},
};
constexpr Setting kHomeSwitchOpen{
    .checks = {Axis()},
    .sends = {"AXHH"},
};
constexpr Setting kOvertravelDetect{
    .checks = {Axis(), Switch(0)},
    .sends = {"AXLN", "AXLF"},
};
constexpr Setting kLimitInputPolarity{
    .checks = {Axis(), Switch(0)},
    .sends = {"AXLH", "AXLL"},
};
constexpr Setting kSoftLimits{
    .checks = {Axis(), Switch(0)},
    .sends = {"AXSL", "AXSF"},
};

}  // namespace

extern "C" {

KYN_EXPORT KynResultCode KYN_CALL DefineKynHomeAsSwitchClosed(KynHandle handle, int32_t axis) {
    return ApplySetting(handle, kHomeSwitchClosed, {axis, {}});
}

KYN_EXPORT KynResultCode KYN_CALL DefineKynHomeAsSwitchOpen(KynHandle handle, int32_t axis) {
    return ApplySetting(handle, kHomeSwitchOpen, {axis, {}});
}

KYN_EXPORT KynResultCode KYN_CALL SetKynAxisOvertravelDetect(KynHandle handle, int32_t axis,
                                                             int32_t on) {
    return ApplySetting(handle, kOvertravelDetect, {axis, {on}});
}

KYN_EXPORT KynResultCode KYN_CALL ConfigureKynAxisLimitInput(KynHandle handle, int32_t axis,
                                                             int32_t polarity) {
    return ApplySetting(handle, kLimitInputPolarity, {axis, {polarity}});
}

KYN_EXPORT KynResultCode KYN_CALL SetKynSoftLimitsMode(KynHandle handle, int32_t axis, int32_t on) {
    return ApplySetting(handle, kSoftLimits, {axis, {on}});
}

}  // extern "C"
