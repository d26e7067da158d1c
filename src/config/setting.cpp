#include "config/setting.h"

#include "channel/text.h"
#include "channel/transport.h"

namespace kyn::config {

namespace {

// The entries are the library's own constants; an index past the values reads 0
// rather than past the arguments.
int32_t ValueAt(const SettingArgs& args, uint8_t index) noexcept {
    return index < kMaxValues ? args.values[index] : 0;
}

// Which texts the checks led to, or the refusal of the first that failed. The
// texts always point into the setting, a refusal's too, so no path through
// ApplySetting can reach a null pointer even for an entry whose refusal were
// Success by mistake.
struct Outcome {
    ResultCode refusal;
    const Texts* texts;
    bool per_axis;
};

Outcome RunChecks(const Setting& setting, const SettingArgs& args) noexcept {
    Outcome outcome{.refusal = Success, .texts = &setting.sends, .per_axis = false};
    const auto refused = [&setting](const Check& check) {
        return Outcome{.refusal = check.refusal, .texts = &setting.sends, .per_axis = false};
    };
    for (const Check& check : setting.checks) {
        switch (check.kind) {
            case CheckKind::End: return outcome;
            case CheckKind::AllAxesForm:
                // Equality only: any other multi-bit value meets the axis check.
                if (args.axis == kAllAxes) {
                    return {
                        .refusal = Success, .texts = &setting.sends_all_axes, .per_axis = false};
                }
                break;
            case CheckKind::Axis:
                if (!IsSingleAxis(args.axis)) return refused(check);
                outcome.per_axis = true;
                break;
            case CheckKind::Value:
                if (!check.Accepts(ValueAt(args, check.value))) return refused(check);
                break;
        }
    }
    return outcome;
}

std::string_view PickText(const Texts& texts, int32_t picking_value) noexcept {
    if (picking_value == 0 && !texts.text_for_zero.empty()) return texts.text_for_zero;
    return texts.text;
}

}  // namespace

ResultCode ApplySetting(KynHandle handle, const Setting& setting,
                        const SettingArgs& args) noexcept {
    const Outcome outcome = RunChecks(setting, args);
    if (outcome.refusal != Success) return outcome.refusal;
    const std::string_view pattern = PickText(*outcome.texts, ValueAt(args, setting.picked_by));
    CommandText text = Format(pattern, args.values[0], args.values[1]);
    // The axis check passed, so the letter exists.
    if (outcome.per_axis) text.PlaceAxisLetter(args.axis);
    return SendText(handle, text);
}

}  // namespace kyn::config
