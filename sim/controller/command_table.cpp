/*
 * Maps two-letter command names to the argument form, the limits and the function that carries
 * each command out. FindCommand searches the sorted table by binary search, and the row it returns
 * has a run function that takes the controller and the parsed call. These functions change axis
 * settings, load pending moves, ask the controller for motion or append to the call's reply. They
 * do not check ranges themselves, so the limits in a row must hold before its function runs.
 * Checks at compile time keep the table in the form the search needs.
 */
#include "command_table.h"

#include <algorithm>
#include <bit>
#include <iterator>

#include "controller.h"

namespace kynsim::ctrl {

namespace {

// One below the largest int32_t, so positions of either sign pass through a 32-bit integer
// unchanged.
constexpr int64_t kPositionMax = 2147483646;
constexpr int64_t kSpeedMax = 4000000;
constexpr int64_t kAccelerationMax = 8000000;
constexpr int64_t kTermMax = 32000;
constexpr int64_t kWordMax = 0xFFFF;
// One bit for each axis with bit 0 for index 0, which makes 0x3FF for ten axes.
constexpr uint32_t kAllAxes = (1u << kAxisCount) - 1;

// The rows that use this test allow 0 to 10, which includes 1 and 2; this test is what excludes
// them.
bool IsParabolicFactor(int64_t factor) { return factor == 0 || (factor >= 3 && factor <= 10); }

// The cast loses nothing as long as the value is within its row's limits, since every limit in the
// table fits 32 bits. Raising one beyond that would silently change values here.
int32_t Int(const Call& call, int index = 0) {
    return static_cast<int32_t>(call.args.values[index]);
}

// The value for axis i: its field after "AA"/"AM", else the one number.
double ValueFor(const Call& call, int axis) {
    return static_cast<double>(call.many_axes ? call.args.values[axis] : call.args.values[0]);
}

// The extra bit just above the axes stops the count at 10 when none is selected, and the remainder
// turns that into 0, so the result is a valid index even for an empty mask. Axes 0b1100 give 2.
int LowestAxis(uint32_t axes) { return std::countr_zero(axes | (1u << kAxisCount)) % kAxisCount; }

// Visits the selected axes in rising index order and passes the index along, which callbacks need
// to pick their field or to call the controller.
template <typename Fn>
void ForEachAxis(Controller& card, uint32_t axes, Fn fn) {
    for (int i = 0; i < kAxisCount; ++i)
        if ((axes & (1u << i)) != 0) fn(card.AxisAt(i), i);
}

// For commands that give every selected axis the same treatment and need only its settings, not
// its index.
template <typename Fn>
void ForEachSetting(Controller& card, const Call& call, Fn fn) {
    ForEachAxis(card, call.axes, [&](Axis& axis, int) { fn(axis.settings); });
}

// ---- moves, jogs and stops

void LoadMove(Controller& card, const Call& call, bool relative, bool linear) {
    // Loading moves nothing: it replaces the whole pending move, so a second load before the start
    // overrides the first. The linear mark is kept only when the call addresses many axes, so a
    // linear command for a single axis loads an ordinary move.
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
    // Each axis is started separately, but all get the same call.time, so their jogs begin at one
    // instant.
    ForEachAxis(card, call.axes,
                [&](Axis&, int i) { card.StartJog(i, ValueFor(call, i), call.time); });
}
void JogFractional(Controller& card, const Call& call) {
    // The speed comes from args.fixed and not from the integer values, so every selected axis gets
    // the same one.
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
        // The target is one count from the controller's move base for this axis: a base of 100
        // with step_direction -1 gives 99. The move starts at once, without passing through the
        // pending move.
        card.StartMove(i, card.MoveBase(i, call.time) + axis.settings.step_direction, call.time);
    });
}
void Stop(Controller& card, const Call& call) { card.StopAxes(call.axes, call.time); }
// Ignores the axes selected in the call, unlike Stop.
void StopAll(Controller& card, const Call& call) { card.StopAxes(kAllAxes, call.time); }

// Forward and reverse homing differ only in the sign passed on; the command's number goes to the
// controller along with it.
void HomeMove(Controller& card, const Call& call, int direction) {
    ForEachAxis(card, call.axes,
                [&](Axis&, int i) { card.StartHome(i, direction, ValueFor(call, i), call.time); });
}
void HomeForward(Controller& card, const Call& call) { HomeMove(card, call, 1); }
void HomeReverse(Controller& card, const Call& call) { HomeMove(card, call, -1); }

// ---- profile settings

void Preset(Controller& card, const Call& call) {
    // Takes effect at call.time and needs no start command, even on an axis in motion.
    ForEachAxis(card, call.axes,
                [&](Axis& axis, int i) { axis.Preset(call.time, ValueFor(call, i)); });
}
void Velocity(Controller& card, const Call& call) {
    // Only the setting changes here. A plan the axis is already following keeps the speeds it was
    // made with, and the new value counts when Limits is next read for a plan. The same holds for
    // the base velocity, the acceleration and the ramp.
    ForEachSetting(card, call, [&](AxisSettings& s) { s.velocity = Int(call); });
}
void BaseVelocity(Controller& card, const Call& call) {
    ForEachSetting(card, call, [&](AxisSettings& s) { s.base_velocity = Int(call); });
}
void Acceleration(Controller& card, const Call& call) {
    ForEachSetting(card, call, [&](AxisSettings& s) { s.acceleration = Int(call); });
}
// Replaces kind and factor together, so a factor left from an earlier parabolic or S-curve ramp
// cannot carry over to the new one.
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
// The commands for all axes pass kAllAxes and disregard the selection in the call.
void CosineAll(Controller& card, const Call& /*call*/) {
    SetRamp(card, kAllAxes, {RampKind::Cosine, 0});
}
void LinearAll(Controller& card, const Call& /*call*/) {
    SetRamp(card, kAllAxes, {RampKind::Linear, 0});
}
void ParabolicAll(Controller& card, const Call& call) {
    // The number is optional, so its presence is tested before it is read; without one the factor
    // is 0.
    SetRamp(card, kAllAxes, {RampKind::Parabolic, call.args.present != 0 ? Int(call) : 0});
}

// ---- switches, encoder, hold and outputs

template <bool AxisSettings::*Field, bool Value>
void Switch(Controller& card, const Call& call) {
    // The field and its value are template arguments, so each on or off command becomes a plain
    // function with the signature the table's run field takes, and no separate handler has to be
    // written.
    ForEachSetting(card, call, [](AxisSettings& s) { s.*Field = Value; });
}
// The counterpart of Switch for integer settings: the field is fixed at compile time and the value
// comes from the call.
template <int32_t AxisSettings::*Field>
void Number(Controller& card, const Call& call) {
    ForEachSetting(card, call, [&](AxisSettings& s) { s.*Field = Int(call); });
}
void EncoderRatio(Controller& card, const Call& call) {
    ForEachAxis(card, call.axes, [&](Axis& axis, int i) {
        // Both terms are stored before the hold is checked, so that CheckHold never sees a new
        // first term beside an old second one.
        axis.settings.encoder_ratio[0] = Int(call, 0);
        axis.settings.encoder_ratio[1] = Int(call, 1);
        card.CheckHold(i, call.time);
    });
}
// Hold on: an axis at rest whose encoder strayed is corrected from now on.
void HoldOn(Controller& card, const Call& call) {
    ForEachAxis(card, call.axes, [&](Axis& axis, int i) {
        // Set before the check, so that CheckHold already finds the hold turned on.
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
    // The other outputs keep their state: with outputs 0x0001, bit 3 gives 0x0009. The row's limit
    // of 15 keeps the shift within the sixteen bits that kWordMax covers.
    card.SetIoOutputs(card.IoOutputs() | (1u << Int(call)));
}
void IoBitLow(Controller& card, const Call& call) {
    // The inverse mask clears one bit only: outputs 0x0009 with bit 0 become 0x0008.
    card.SetIoOutputs(card.IoOutputs() & ~(1u << Int(call)));
}

// ---- queries

void AxisStatus(Controller& card, const Call& call) {
    // The reply describes one axis, so of several selected ones the lowest index answers.
    card.StatusLetters(LowestAxis(call.axes), call.time, *call.reply);
}
void EncoderStatus(Controller& card, const Call& call) {
    card.EncoderLetters(LowestAxis(call.axes), call.time, *call.reply);
}
// Serves the queries for a setting, with the field chosen by a member pointer. For many axes it
// lists all ten in index order regardless of the selection, separated by commas with none at the
// end, so a reader can tell the axis by its place. Otherwise it gives a single number.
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
    // The equals sign is part of this reply only; the levels are sent as a bare hexadecimal
    // number.
    call.reply->Append("=");
    call.reply->AppendHex(card.IoDirections());
}
void ReadIoLevels(Controller& card, const Call& call) { call.reply->AppendHex(card.IoLevels()); }
void Describe(Controller& /*card*/, const Call& call) { call.reply->Append(kDescription); }

using AK = ArgKind;
using S = AxisSettings;
constexpr Scope kCard = Scope::Controller;

// Sorted by name for the lookup. A field a row leaves out has the default of
// CommandRow: no argument, not after "AA"/"AM", the selected axes, neither a
// query nor motion, the range 0 to 0, no further test.
constexpr CommandRow kCommands[] = {
    {.name = "AC",
     .one_axis = AK::Integer,
     .low = 1,
     .high = kAccelerationMax,
     .run = Acceleration},
    {.name = "AF",
     .many_axes = AK::Fields,
     .low = 1,
     .high = 1,
     .run = Switch<&S::aux_output, false>},
    {.name = "AN",
     .many_axes = AK::Fields,
     .low = 1,
     .high = 1,
     .run = Switch<&S::aux_output, true>},
    {.name = "BD", .one_axis = AK::Hex, .scope = kCard, .high = kWordMax, .run = IoDirections},
    {.name = "BH", .one_axis = AK::Integer, .scope = kCard, .high = 15, .run = IoBitHigh},
    {.name = "BL", .one_axis = AK::Integer, .scope = kCard, .high = 15, .run = IoBitLow},
    {.name = "BS", .one_axis = AK::Hex, .scope = kCard, .high = kWordMax, .run = IoOutputs},
    {.name = "BX", .scope = kCard, .query = true, .run = ReadIoLevels},
    {.name = "CN", .scope = kCard, .run = CosineAll},
    {.name = "EA", .query = true, .run = EncoderStatus},
    {.name = "ER", .one_axis = AK::Pair, .low = 1, .high = kTermMax, .run = EncoderRatio},
    {.name = "ES", .one_axis = AK::Integer, .high = kTermMax, .run = Number<&S::slip_tolerance>},
    {.name = "GD", .starts_motion = true, .run = Go},
    {.name = "HD", .one_axis = AK::Integer, .high = kTermMax, .run = Number<&S::hold_dead_band>},
    {.name = "HE", .run = Switch<&S::home_on_encoder, true>},
    {.name = "HF", .run = Switch<&S::hold, false>},
    {.name = "HG",
     .one_axis = AK::Integer,
     .low = 1,
     .high = kTermMax,
     .run = Number<&S::hold_gain>},
    {.name = "HH", .run = Switch<&S::home_when_closed, false>},
    {.name = "HL", .run = Switch<&S::home_when_closed, true>},
    {.name = "HM",
     .one_axis = AK::Integer,
     .starts_motion = true,
     .low = -kPositionMax,
     .high = kPositionMax,
     .run = HomeForward},
    {.name = "HN", .run = HoldOn},
    {.name = "HR",
     .one_axis = AK::Integer,
     .starts_motion = true,
     .low = -kPositionMax,
     .high = kPositionMax,
     .run = HomeReverse},
    {.name = "HS", .run = Switch<&S::home_on_encoder, false>},
    {.name = "HV",
     .one_axis = AK::Integer,
     .low = 1,
     .high = kSpeedMax,
     .run = Number<&S::hold_velocity>},
    {.name = "ID", .run = NotifyDone},
    {.name = "IS", .run = Switch<&S::slip_detection, true>},
    {.name = "JF",
     .one_axis = AK::Fixed,
     .starts_motion = true,
     .low = -kSpeedMax,
     .high = kSpeedMax,
     .run = JogFractional},
    {.name = "JG",
     .one_axis = AK::Integer,
     .starts_motion = true,
     .low = -kSpeedMax,
     .high = kSpeedMax,
     .run = Jog},
    {.name = "LA", .run = Linear},
    {.name = "LF", .run = Switch<&S::overtravel_detect, false>},
    {.name = "LH", .run = Switch<&S::limits_active_high, true>},
    {.name = "LL", .run = Switch<&S::limits_active_high, false>},
    {.name = "LN", .run = Switch<&S::overtravel_detect, true>},
    {.name = "LP",
     .one_axis = AK::Integer,
     .low = -kPositionMax,
     .high = kPositionMax,
     .run = Preset},
    {.name = "MA",
     .one_axis = AK::Integer,
     .many_axes = AK::Fields,
     .low = -kPositionMax,
     .high = kPositionMax,
     .run = MoveAbsolute},
    {.name = "ML",
     .one_axis = AK::Integer,
     .many_axes = AK::Fields,
     .low = -kPositionMax,
     .high = kPositionMax,
     .run = MoveLinearRelative},
    {.name = "MM", .run = StepMinus},
    {.name = "MO", .starts_motion = true, .run = StepOnce},
    {.name = "MP", .run = StepPlus},
    {.name = "MR",
     .one_axis = AK::Integer,
     .many_axes = AK::Fields,
     .low = -kPositionMax,
     .high = kPositionMax,
     .run = MoveRelative},
    {.name = "MT",
     .one_axis = AK::Integer,
     .many_axes = AK::Fields,
     .low = -kPositionMax,
     .high = kPositionMax,
     .run = MoveLinearAbsolute},
    {.name = "PA", .one_axis = AK::Integer, .high = 1, .run = AuxAutomatic},
    {.name = "PF", .scope = kCard, .run = LinearAll},
    {.name = "PN",
     .one_axis = AK::Optional,
     .scope = kCard,
     .high = 10,
     .accepts = IsParabolicFactor,
     .run = ParabolicAll},
    {.name = "PR",
     .one_axis = AK::Integer,
     .high = 10,
     .accepts = IsParabolicFactor,
     .run = Parabolic},
    {.name = "QA", .query = true, .run = AxisStatus},
    {.name = "RB", .scope = kCard, .query = true, .run = ReadIoConfig},
    {.name = "RC", .many_axes = AK::None, .query = true, .run = ReadAcceleration},
    {.name = "RV", .many_axes = AK::None, .query = true, .run = ReadVelocity},
    {.name = "SA", .scope = kCard, .run = StopAll},
    {.name = "SC", .run = Cosine},
    {.name = "SE", .one_axis = AK::Integer, .high = 1000, .run = Number<&S::aux_settle_ms>},
    {.name = "SF", .run = Switch<&S::soft_limits, false>},
    {.name = "SL", .run = Switch<&S::soft_limits, true>},
    {.name = "SS", .one_axis = AK::Integer, .low = 1, .high = 10, .run = SCurve},
    {.name = "ST", .run = Stop},
    {.name = "VB", .one_axis = AK::Integer, .high = kSpeedMax, .run = BaseVelocity},
    {.name = "VL", .one_axis = AK::Integer, .low = 1, .high = kSpeedMax, .run = Velocity},
    {.name = "WY", .scope = kCard, .query = true, .run = Describe},
};

// Neighbours must rise strictly, so this refuses a name listed twice as well as one out of order.
// Either would mislead the search: a misplaced row could be missed, and the second of two equal
// rows would never be found.
constexpr bool SortedByName() {
    for (size_t i = 1; i < std::size(kCommands); ++i)
        if (std::string_view(kCommands[i - 1].name) >= std::string_view(kCommands[i].name))
            return false;
    return true;
}
static_assert(SortedByName(), "keep the command table sorted by name");

// NameCode reads exactly two characters without looking at the length, so a shorter name would be
// read past its end and a longer one would match on its first two letters.
constexpr bool NamesOfTwoLetters() {
    for (const CommandRow& row : kCommands)
        if (std::string_view(row.name).size() != 2) return false;
    return true;
}
static_assert(NamesOfTwoLetters(), "FindCommand compares names as two letters");

// Two letters as one number that sorts as the text does (bytes compare unsigned).
constexpr uint32_t NameCode(const char* two) {
    // The first letter takes the high byte, so it decides the order before the second: "AC" is
    // 0x4143 and sorts below "AF", 0x4146. The casts to uint8_t keep a negative char from
    // spreading its sign over the upper bits.
    return static_cast<uint32_t>(static_cast<uint8_t>(two[0])) << 8 | static_cast<uint8_t>(two[1]);
}

}  // namespace

// Every name has two letters: a name of another length is none of them, and two letters
// compare as one number, with no length to find at each step.
const CommandRow* FindCommand(std::string_view name) noexcept {
    // Must come before NameCode, which reads two bytes from data() whatever the view's length.
    // Lower-case names are not converted, so they find no row.
    if (name.size() != 2) return nullptr;
    const uint32_t key = NameCode(name.data());
    // Finds the first row whose code is not below the key, which is either the wanted row or the
    // place where it would stand.
    const auto* const found = std::lower_bound(
        std::begin(kCommands), std::end(kCommands), key,
        [](const CommandRow& row, uint32_t code) { return NameCode(row.name) < code; });
    // The test for the end comes first because a key above the last name leaves no row to read.
    // "AB" stops at the row "AC", whose code differs, so the result is null.
    return found != std::end(kCommands) && NameCode(found->name) == key ? found : nullptr;
}

// The range points into a constant table that lives as long as the program, so rows taken from it
// or from FindCommand stay valid and nobody has to free them.
CommandRows AllCommands() noexcept { return {std::begin(kCommands), std::end(kCommands)}; }

}  // namespace kynsim::ctrl
