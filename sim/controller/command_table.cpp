#include "language/command_row.h"

#include <algorithm>
#include <bit>
#include <iterator>

#include "controller.h"

namespace kynsim::ctrl {

namespace {

constexpr int64_t kPositionMax = 2147483646;
constexpr int64_t kSpeedMax = 4000000;
constexpr int64_t kAccelerationMax = 8000000;
constexpr int64_t kTermMax = 32000;
constexpr int64_t kWordMax = 0xFFFF;
constexpr uint32_t kAllAxes = (1u << kAxisCount) - 1;

bool IsParabolicFactor(int64_t factor) { return factor == 0 || (factor >= 3 && factor <= 10); }

int32_t Int(const Call& call, int index = 0) {
    return static_cast<int32_t>(call.args.values[index]);
}

// The value for axis i: its field after "AA"/"AM", else the one number.
double ValueFor(const Call& call, int axis) {
    return static_cast<double>(call.many_axes ? call.args.values[axis] : call.args.values[0]);
}

int LowestAxis(uint32_t axes) { return std::countr_zero(axes | (1u << kAxisCount)) % kAxisCount; }

template <typename Fn>
void ForEachAxis(Controller& card, uint32_t axes, Fn fn) {
    for (int i = 0; i < kAxisCount; ++i)
        if ((axes & (1u << i)) != 0) fn(card.AxisAt(i), i);
}

template <typename Fn>
void ForEachSetting(Controller& card, const Call& call, Fn fn) {
    ForEachAxis(card, call.axes, [&](Axis& axis, int) { fn(axis.settings); });
}

// ---- moves, jogs and stops

void LoadMove(Controller& card, const Call& call, bool relative, bool linear) {
    ForEachAxis(card, call.axes, [&](Axis& axis, int i) {
        axis.pending = {true, relative, linear && call.many_axes, ValueFor(call, i)};
    });
}
void MoveAbsolute(Controller& card, const Call& call) { LoadMove(card, call, false, false); }
void MoveRelative(Controller& card, const Call& call) { LoadMove(card, call, true, false); }
void MoveLinearAbsolute(Controller& card, const Call& call) { LoadMove(card, call, false, true); }
void MoveLinearRelative(Controller& card, const Call& call) { LoadMove(card, call, true, true); }
void Go(Controller& card, const Call& call) { card.Go(call); }
void NotifyDone(Controller& card, const Call& call) { card.NotifyOnRest(call.axes, call.time); }

void Jog(Controller& card, const Call& call) {
    ForEachAxis(card, call.axes,
                [&](Axis&, int i) { card.StartJog(i, ValueFor(call, i), call.time); });
}
void JogFractional(Controller& card, const Call& call) {
    ForEachAxis(card, call.axes,
                [&](Axis&, int i) { card.StartJog(i, call.args.fixed, call.time); });
}
void StepPlus(Controller& card, const Call& call) {
    ForEachSetting(card, call, [](AxisSettings& s) { s.step_direction = 1; });
}
void StepMinus(Controller& card, const Call& call) {
    ForEachSetting(card, call, [](AxisSettings& s) { s.step_direction = -1; });
}
void StepOnce(Controller& card, const Call& call) {
    ForEachAxis(card, call.axes, [&](Axis& axis, int i) {
        card.StartMove(i, card.MoveBase(i, call.time) + axis.settings.step_direction, call.time);
    });
}
void Stop(Controller& card, const Call& call) { card.StopAxes(call.axes, call.time); }
void StopAll(Controller& card, const Call& call) { card.StopAxes(kAllAxes, call.time); }

void HomeMove(Controller& card, const Call& call, int direction) {
    ForEachAxis(card, call.axes,
                [&](Axis&, int i) { card.StartHome(i, direction, ValueFor(call, i), call.time); });
}
void HomeForward(Controller& card, const Call& call) { HomeMove(card, call, 1); }
void HomeReverse(Controller& card, const Call& call) { HomeMove(card, call, -1); }

// ---- profile settings

void Preset(Controller& card, const Call& call) {
    ForEachAxis(card, call.axes,
                [&](Axis& axis, int i) { axis.Preset(call.time, ValueFor(call, i)); });
}
void Velocity(Controller& card, const Call& call) {
    ForEachSetting(card, call, [&](AxisSettings& s) { s.velocity = Int(call); });
}
void BaseVelocity(Controller& card, const Call& call) {
    ForEachSetting(card, call, [&](AxisSettings& s) { s.base_velocity = Int(call); });
}
void Acceleration(Controller& card, const Call& call) {
    ForEachSetting(card, call, [&](AxisSettings& s) { s.acceleration = Int(call); });
}
void SetRamp(Controller& card, uint32_t axes, RampShape shape) {
    ForEachAxis(card, axes, [&](Axis& axis, int) { axis.settings.ramp = shape; });
}
void Cosine(Controller& card, const Call& call) { SetRamp(card, call.axes, {RampKind::Cosine, 0}); }
void Linear(Controller& card, const Call& call) { SetRamp(card, call.axes, {RampKind::Linear, 0}); }
void Parabolic(Controller& card, const Call& call) {
    SetRamp(card, call.axes, {RampKind::Parabolic, Int(call)});
}
void SCurve(Controller& card, const Call& call) {
    SetRamp(card, call.axes, {RampKind::SCurve, Int(call)});
}
void CosineAll(Controller& card, const Call& /*call*/) {
    SetRamp(card, kAllAxes, {RampKind::Cosine, 0});
}
void LinearAll(Controller& card, const Call& /*call*/) {
    SetRamp(card, kAllAxes, {RampKind::Linear, 0});
}
void ParabolicAll(Controller& card, const Call& call) {
    SetRamp(card, kAllAxes, {RampKind::Parabolic, call.args.present != 0 ? Int(call) : 0});
}

// ---- switches, encoder, hold and outputs

template <bool AxisSettings::*Field, bool Value>
void Switch(Controller& card, const Call& call) {
    ForEachSetting(card, call, [](AxisSettings& s) { s.*Field = Value; });
}
template <int32_t AxisSettings::*Field>
void Number(Controller& card, const Call& call) {
    ForEachSetting(card, call, [&](AxisSettings& s) { s.*Field = Int(call); });
}
void EncoderRatio(Controller& card, const Call& call) {
    ForEachAxis(card, call.axes, [&](Axis& axis, int i) {
        axis.settings.encoder_ratio[0] = Int(call, 0);
        axis.settings.encoder_ratio[1] = Int(call, 1);
        card.CheckHold(i, call.time);
    });
}
// Hold on: an axis at rest whose encoder strayed is corrected from now on.
void HoldOn(Controller& card, const Call& call) {
    ForEachAxis(card, call.axes, [&](Axis& axis, int i) {
        axis.settings.hold = true;
        card.CheckHold(i, call.time);
    });
}
// The digit is the opposite of the switch: "PA0" turns automatic mode on.
void AuxAutomatic(Controller& card, const Call& call) {
    ForEachSetting(card, call, [&](AxisSettings& s) { s.aux_automatic = Int(call) == 0; });
}

// ---- general-purpose I/O

void IoDirections(Controller& card, const Call& call) {
    card.SetIoDirections(static_cast<uint32_t>(Int(call)));
}
void IoOutputs(Controller& card, const Call& call) {
    card.SetIoOutputs(static_cast<uint32_t>(Int(call)));
}
void IoBitHigh(Controller& card, const Call& call) {
    card.SetIoOutputs(card.IoOutputs() | (1u << Int(call)));
}
void IoBitLow(Controller& card, const Call& call) {
    card.SetIoOutputs(card.IoOutputs() & ~(1u << Int(call)));
}

// ---- queries

void AxisStatus(Controller& card, const Call& call) {
    card.StatusLetters(LowestAxis(call.axes), call.time, *call.reply);
}
void EncoderStatus(Controller& card, const Call& call) {
    card.EncoderLetters(LowestAxis(call.axes), call.time, *call.reply);
}
void ReplySetting(Controller& card, const Call& call, int32_t AxisSettings::*field) {
    if (!call.many_axes) {
        call.reply->AppendNumber(card.AxisAt(LowestAxis(call.axes)).settings.*field);
        return;
    }
    for (int i = 0; i < kAxisCount; ++i) {
        if (i > 0) call.reply->Append(",");
        call.reply->AppendNumber(card.AxisAt(i).settings.*field);
    }
}
void ReadVelocity(Controller& card, const Call& call) {
    ReplySetting(card, call, &AxisSettings::velocity);
}
void ReadAcceleration(Controller& card, const Call& call) {
    ReplySetting(card, call, &AxisSettings::acceleration);
}
void ReadIoConfig(Controller& card, const Call& call) {
    call.reply->Append("=");
    call.reply->AppendHex(card.IoDirections());
}
void ReadIoLevels(Controller& card, const Call& call) { call.reply->AppendHex(card.IoLevels()); }
void Describe(Controller& /*card*/, const Call& call) { call.reply->Append(kDescription); }

using AK = ArgKind;
using S = AxisSettings;
constexpr Scope kAxes = Scope::Axes;
constexpr Scope kCard = Scope::Controller;

// Sorted by name for the lookup.
constexpr CommandRow kCommands[] = {
    // name  one axis      many axes    low          high         accepts  scope  query  motion
    {"AC", AK::Integer, AK::Absent, 1, kAccelerationMax, nullptr, kAxes, false, false,
     Acceleration},
    {"AF", AK::None, AK::Fields, 1, 1, nullptr, kAxes, false, false, Switch<&S::aux_output, false>},
    {"AN", AK::None, AK::Fields, 1, 1, nullptr, kAxes, false, false, Switch<&S::aux_output, true>},
    {"BD", AK::Hex, AK::Absent, 0, kWordMax, nullptr, kCard, false, false, IoDirections},
    {"BH", AK::Integer, AK::Absent, 0, 15, nullptr, kCard, false, false, IoBitHigh},
    {"BL", AK::Integer, AK::Absent, 0, 15, nullptr, kCard, false, false, IoBitLow},
    {"BS", AK::Hex, AK::Absent, 0, kWordMax, nullptr, kCard, false, false, IoOutputs},
    {"BX", AK::None, AK::Absent, 0, 0, nullptr, kCard, true, false, ReadIoLevels},
    {"CN", AK::None, AK::Absent, 0, 0, nullptr, kCard, false, false, CosineAll},
    {"EA", AK::None, AK::Absent, 0, 0, nullptr, kAxes, true, false, EncoderStatus},
    {"ER", AK::Pair, AK::Absent, 1, kTermMax, nullptr, kAxes, false, false, EncoderRatio},
    {"ES", AK::Integer, AK::Absent, 0, kTermMax, nullptr, kAxes, false, false,
     Number<&S::slip_tolerance>},
    {"GD", AK::None, AK::Absent, 0, 0, nullptr, kAxes, false, true, Go},
    {"HD", AK::Integer, AK::Absent, 0, kTermMax, nullptr, kAxes, false, false,
     Number<&S::hold_dead_band>},
    {"HE", AK::None, AK::Absent, 0, 0, nullptr, kAxes, false, false,
     Switch<&S::home_on_encoder, true>},
    {"HF", AK::None, AK::Absent, 0, 0, nullptr, kAxes, false, false, Switch<&S::hold, false>},
    {"HG", AK::Integer, AK::Absent, 1, kTermMax, nullptr, kAxes, false, false,
     Number<&S::hold_gain>},
    {"HH", AK::None, AK::Absent, 0, 0, nullptr, kAxes, false, false,
     Switch<&S::home_when_closed, false>},
    {"HL", AK::None, AK::Absent, 0, 0, nullptr, kAxes, false, false,
     Switch<&S::home_when_closed, true>},
    {"HM", AK::Integer, AK::Absent, -kPositionMax, kPositionMax, nullptr, kAxes, false, true,
     HomeForward},
    {"HN", AK::None, AK::Absent, 0, 0, nullptr, kAxes, false, false, HoldOn},
    {"HR", AK::Integer, AK::Absent, -kPositionMax, kPositionMax, nullptr, kAxes, false, true,
     HomeReverse},
    {"HS", AK::None, AK::Absent, 0, 0, nullptr, kAxes, false, false,
     Switch<&S::home_on_encoder, false>},
    {"HV", AK::Integer, AK::Absent, 1, kSpeedMax, nullptr, kAxes, false, false,
     Number<&S::hold_velocity>},
    {"ID", AK::None, AK::Absent, 0, 0, nullptr, kAxes, false, false, NotifyDone},
    {"IS", AK::None, AK::Absent, 0, 0, nullptr, kAxes, false, false,
     Switch<&S::slip_detection, true>},
    {"JF", AK::Fixed, AK::Absent, -kSpeedMax, kSpeedMax, nullptr, kAxes, false, true,
     JogFractional},
    {"JG", AK::Integer, AK::Absent, -kSpeedMax, kSpeedMax, nullptr, kAxes, false, true, Jog},
    {"LA", AK::None, AK::Absent, 0, 0, nullptr, kAxes, false, false, Linear},
    {"LF", AK::None, AK::Absent, 0, 0, nullptr, kAxes, false, false,
     Switch<&S::overtravel_detect, false>},
    {"LH", AK::None, AK::Absent, 0, 0, nullptr, kAxes, false, false,
     Switch<&S::limits_active_high, true>},
    {"LL", AK::None, AK::Absent, 0, 0, nullptr, kAxes, false, false,
     Switch<&S::limits_active_high, false>},
    {"LN", AK::None, AK::Absent, 0, 0, nullptr, kAxes, false, false,
     Switch<&S::overtravel_detect, true>},
    {"LP", AK::Integer, AK::Absent, -kPositionMax, kPositionMax, nullptr, kAxes, false, false,
     Preset},
    {"MA", AK::Integer, AK::Fields, -kPositionMax, kPositionMax, nullptr, kAxes, false, false,
     MoveAbsolute},
    {"ML", AK::Integer, AK::Fields, -kPositionMax, kPositionMax, nullptr, kAxes, false, false,
     MoveLinearRelative},
    {"MM", AK::None, AK::Absent, 0, 0, nullptr, kAxes, false, false, StepMinus},
    {"MO", AK::None, AK::Absent, 0, 0, nullptr, kAxes, false, true, StepOnce},
    {"MP", AK::None, AK::Absent, 0, 0, nullptr, kAxes, false, false, StepPlus},
    {"MR", AK::Integer, AK::Fields, -kPositionMax, kPositionMax, nullptr, kAxes, false, false,
     MoveRelative},
    {"MT", AK::Integer, AK::Fields, -kPositionMax, kPositionMax, nullptr, kAxes, false, false,
     MoveLinearAbsolute},
    {"PA", AK::Integer, AK::Absent, 0, 1, nullptr, kAxes, false, false, AuxAutomatic},
    {"PF", AK::None, AK::Absent, 0, 0, nullptr, kCard, false, false, LinearAll},
    {"PN", AK::Optional, AK::Absent, 0, 10, IsParabolicFactor, kCard, false, false, ParabolicAll},
    {"PR", AK::Integer, AK::Absent, 0, 10, IsParabolicFactor, kAxes, false, false, Parabolic},
    {"QA", AK::None, AK::Absent, 0, 0, nullptr, kAxes, true, false, AxisStatus},
    {"RB", AK::None, AK::Absent, 0, 0, nullptr, kCard, true, false, ReadIoConfig},
    {"RC", AK::None, AK::None, 0, 0, nullptr, kAxes, true, false, ReadAcceleration},
    {"RV", AK::None, AK::None, 0, 0, nullptr, kAxes, true, false, ReadVelocity},
    {"SA", AK::None, AK::Absent, 0, 0, nullptr, kCard, false, false, StopAll},
    {"SC", AK::None, AK::Absent, 0, 0, nullptr, kAxes, false, false, Cosine},
    {"SE", AK::Integer, AK::Absent, 0, 1000, nullptr, kAxes, false, false,
     Number<&S::aux_settle_ms>},
    {"SF", AK::None, AK::Absent, 0, 0, nullptr, kAxes, false, false,
     Switch<&S::soft_limits, false>},
    {"SL", AK::None, AK::Absent, 0, 0, nullptr, kAxes, false, false, Switch<&S::soft_limits, true>},
    {"SS", AK::Integer, AK::Absent, 1, 10, nullptr, kAxes, false, false, SCurve},
    {"ST", AK::None, AK::Absent, 0, 0, nullptr, kAxes, false, false, Stop},
    {"VB", AK::Integer, AK::Absent, 0, kSpeedMax, nullptr, kAxes, false, false, BaseVelocity},
    {"VL", AK::Integer, AK::Absent, 1, kSpeedMax, nullptr, kAxes, false, false, Velocity},
    {"WY", AK::None, AK::Absent, 0, 0, nullptr, kCard, true, false, Describe},
};

constexpr bool SortedByName() {
    for (size_t i = 1; i < std::size(kCommands); ++i)
        if (std::string_view(kCommands[i - 1].name) >= std::string_view(kCommands[i].name))
            return false;
    return true;
}
static_assert(SortedByName(), "keep the command table sorted by name");

}  // namespace

const CommandRow* FindCommand(std::string_view name) noexcept {
    const auto* const found = std::lower_bound(std::begin(kCommands), std::end(kCommands), name,
                                               [](const CommandRow& row, std::string_view key) {
                                                   return std::string_view(row.name) < key;
                                               });
    return found != std::end(kCommands) && std::string_view(found->name) == name ? found : nullptr;
}

CommandRows AllCommands() noexcept { return {std::begin(kCommands), std::end(kCommands)}; }

}  // namespace kynsim::ctrl
