/*
 * Builds the starting values of a virtual card and judges whether a set of values fits together.
 * The card default is made from the axis and I/O defaults. The two checks change nothing and stop
 * at the first rule broken, so a description with several mistakes yields one message at a time.
 */
#include "description.h"

#include <cmath>

namespace kynsim::world {

AxisDescription DefaultAxis() noexcept {
    AxisDescription axis{};
    axis.has_limits = 1;
    axis.reverse_limit = -1000000;
    axis.forward_limit = 1000000;
    axis.has_home = 1;
    axis.home = 0;
    axis.home_width = 1000;
    axis.index_pitch = 4000;
    axis.index_offset = 0;
    axis.encoder_ratio[0] = 1;
    axis.encoder_ratio[1] = 1;
    axis.slip = 0.0;
    axis.max_velocity = 4000000;
    axis.absolute_offset = 0;
    axis.hold_error_limit = 1000;
    return axis;
}

IoDescription DefaultIo() noexcept {
    IoDescription io{};
    // -1 marks an input with no loopback; the zero left by the braces would wire it to output 0.
    for (int32_t& source : io.loopback) source = -1;
    return io;
}

CardDescription DefaultCard() noexcept {
    CardDescription card{};
    card.axes.fill(DefaultAxis());
    card.io = DefaultIo();
    return card;
}

namespace {

bool Within(int64_t value, int64_t low, int64_t high) { return value >= low && value <= high; }

}  // namespace

std::string CheckAxis(const AxisDescription& axis) {
    if (!Within(axis.has_limits, 0, 1)) return "has_limits must be 0 or 1";
    if (!Within(axis.has_home, 0, 1)) return "has_home must be 0 or 1";
    // Without limit switches the two positions may stand in any order.
    if (axis.has_limits != 0 && axis.forward_limit <= axis.reverse_limit) {
        return "forward_limit must lie above reverse_limit";
    }
    if (!Within(axis.home_width, 1, 1000000)) return "home_width must be 1 to 1000000";
    if (!Within(axis.index_pitch, 0, 1000000)) return "index_pitch must be 0 to 1000000";
    // A pitch of 4000 admits offsets 0 to 3999; pitch 0 leaves only offset 0.
    if (axis.index_pitch == 0 ? axis.index_offset != 0
                              : !Within(axis.index_offset, 0, axis.index_pitch - 1)) {
        return "index_offset must be 0 to index_pitch - 1 (0 without an index)";
    }
    for (const int32_t term : axis.encoder_ratio) {
        if (!Within(term, 1, 32000)) return "encoder_ratio terms must be 1 to 32000";
    }
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(axis.slip >= 0.0 && axis.slip <= 0.5)) return "slip must be 0 to 0.5";
    if (!Within(axis.max_velocity, 1, 4000000)) return "max_velocity must be 1 to 4000000";
    if (!Within(axis.hold_error_limit, 0, 1000000)) return "hold_error_limit must be 0 to 1000000";
    return {};
}

std::string CheckIo(const IoDescription& io) {
    // With sixteen bits this is 0xFFFF; a bit above it in either mask is refused.
    const uint32_t bits = (1u << kIoBits) - 1;
    if ((io.inputs_high & ~bits) != 0 || (io.inputs_low & ~bits) != 0) {
        return "inputs_high and inputs_low name bits 0 to 15";
    }
    if ((io.inputs_high & io.inputs_low) != 0) return "an input cannot be held both high and low";
    for (int input = 0; input < kIoBits; ++input) {
        const int32_t source = io.loopback[input];
        if (source == -1) continue;
        if (!Within(source, 0, kIoBits - 1)) return "loopback outputs are bits 0 to 15";
        // An input has one driver: with loopback[5] = 2, bit 5 may be set in neither mask.
        if ((((io.inputs_high | io.inputs_low) >> input) & 1u) != 0) {
            return "an input held high or low cannot also be looped back";
        }
    }
    return {};
}

}  // namespace kynsim::world
