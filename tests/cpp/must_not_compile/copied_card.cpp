// A Card owns its handle alone: copying one must not compile.
#include <utility>

#include "kynvarlex.hpp"

void Use(kyn::Card& card) {
#ifdef KYN_CONTROL
    kyn::Card other = std::move(card);
#else
    kyn::Card other = card;
#endif
    (void)other;
}
