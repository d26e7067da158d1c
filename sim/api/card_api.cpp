// The controller's part of the virtual card's C API.
#include <string>

#include "driver/card_link.h"
#include "kynsim.h"
#include "text_out.h"
#include "with_card.h"

namespace {

using kynsim::Card;
using kynsim::api::WithCard;

// The header's public constants and the controller's own are defined apart, so a change to one
// alone stops the build here.
static_assert(KYN_SIM_TEXT_REFUSED == kynsim::ctrl::kTextRefused);
static_assert(KYN_SIM_QUERY_REFUSED == kynsim::ctrl::kQueryRefused);
static_assert(KYN_SIM_BULK_OVERFLOW == kynsim::ctrl::kBulkOverflow);
static_assert(KYN_SIM_PROGRAM_HALTED == kynsim::ctrl::kProgramHalted);

}  // namespace

extern "C" {

KYN_EXPORT int32_t KYN_CALL KynSimSetInterpreter(const char* name, int32_t on) {
    return WithCard(name, [&](Card& card) {
        card.SetInterpreter(on != 0);
        return true;
    });
}

KYN_EXPORT int32_t KYN_CALL KynSimGetInterpreter(const char* name, int32_t* on) {
    // A null out-pointer is refused before the name is looked up, so 0 here says nothing about the
    // card; with a valid pointer, 0 leaves *on unwritten.
    if (on == nullptr) return 0;
    return WithCard(name, [&](Card& card) {
        *on = card.Interpreter() != nullptr ? 1 : 0;
        return true;
    });
}

KYN_EXPORT size_t KYN_CALL KynSimReadLog(const char* name, char* out, size_t size) {
    std::string text;
    // The result is ignored on purpose of the return value: an unknown card or one without an
    // interpreter leaves text empty and reads as an empty log.
    WithCard(name, [&](Card& card) {
        if (card.Interpreter() != nullptr) text = card.Interpreter()->LogText();
        return true;
    });
    return kynsim::CopyTextOut(text, out, size);
}

}  // extern "C"
