// The texts the library sends to the card that change a setting or the card's
// state, with numbers in place: the suites that check the card's controller
// take each of them (beside the moves, which each suite writes as it needs).
#pragma once

namespace kyntest {

inline constexpr const char* kSettingTexts[] = {
    "AXVB0;",
    "AYVL25000;",
    "AXAC8000000;",
    "CN",
    "PF",
    "PN",
    "AXSC",
    "AXLA",
    "AXSS10;",
    "AXIS",
    "AUHN",
    "AUHF",
    "ARHL",
    "AXHH",
    "AXLN",
    "AXLF",
    "AVLH",
    "AXLL",
    "AXSL",
    "AXSF",
    "BDF0F;",
    "BS0;",
    "BH12;",
    "BL0;",
    "AXSE1000;",
    "AXAN",
    "AXAF",
    "AMAN1,,1;",
    "AMAF,,,,,,,,,1;",
    "AMAN1,1,1,1,1,1,1,1,1,1;",
    "AXHD32000;",
    "AXES0;",
    "AXHG1;",
    "AXHV4000000;",
    "ATER3,7;",
    "AKLP-100;",
    "AZPR0;",
};

}  // namespace kyntest
