// A set of axes comes from axes, or from data through Axes::from_mask, not from a bare mask.
#include "kynvarlex.hpp"

kyn::Axes Use() {
#ifdef KYN_CONTROL
    kyn::Axes axes = kyn::Axis::X | kyn::Axis::Z;
#else
    kyn::Axes axes = 5u;
#endif
    return axes;
}
