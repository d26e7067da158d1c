/*
 * Sends a one-axis command after clearing that axis' done flag, so that a later wait does not take
 * an earlier motion's flag for this one.
 */
#include "motion/axis_command.h"

#include "channel/axes.h"
#include "channel/text.h"
#include "channel/transport.h"
#include "motion/completion.h"

namespace kyn::motion {

ResultCode StartAxisCommand(KynHandle handle, int32_t axis, int32_t position,
                            std::string_view pattern) noexcept {
    if (!IsSingleAxis(axis)) return InvalidAxis;
    if (!ranges::kPosition.Contains(position)) return InvalidParameter;
    ClearDoneFlagsFor(handle, DoneMaskOf(axis));
    CommandText text = Format(pattern, position);
    // IsSingleAxis passed above, so the result needs no test.
    text.PlaceAxisLetter(axis);
    return SendText(handle, text);
}

}  // namespace kyn::motion
