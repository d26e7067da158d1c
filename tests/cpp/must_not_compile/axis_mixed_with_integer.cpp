// An axis does not combine with a plain integer.
#include "kynvarlex.hpp"

kyn::Axes Use() {
#ifdef KYN_CONTROL
    return kyn::Axis::X | kyn::Axis::Y;
#else
    return kyn::Axis::X | 2;
#endif
}
