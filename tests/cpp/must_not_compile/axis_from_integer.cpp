// An axis is an Axis, never a plain integer such as 3, which names no axis.
#include "kynvarlex.hpp"

void Use(kyn::Card& card) {
#ifdef KYN_CONTROL
    card.move_to(kyn::Axis::X, 100);
#else
    card.move_to(3, 100);
#endif
}
