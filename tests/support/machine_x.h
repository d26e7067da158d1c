// The X axis several world suites share: limits at -20000 and 30000, a home
// switch 400 wide at 5000 (closing at 4800 going forward, at 5200 going back),
// index pulses at 250 + k * 1000.
#pragma once

#include "kynsim.h"

namespace kyntest {

inline bool DescribeMachineX(const char* card) {
    KynSimAxisDescription x{};
    KynSimDefaultAxisDescription(&x);
    x.reverse_limit = -20000;
    x.forward_limit = 30000;
    x.home = 5000;
    x.home_width = 400;
    x.index_pitch = 1000;
    x.index_offset = 250;
    return KynSimSetAxisDescription(card, KYN_AXIS_X, &x) != 0;
}

}  // namespace kyntest
