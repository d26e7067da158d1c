// The controller's part of the virtual card's C API.
#include <algorithm>
#include <cstring>
#include <exception>

#include "driver/card_link.h"
#include "driver/simulator.h"
#include "kynsim.h"

namespace {

using kynsim::Card;
using kynsim::Simulator;

static_assert(KYN_SIM_TEXT_REFUSED == kynsim::ctrl::kTextRefused);
static_assert(KYN_SIM_QUERY_REFUSED == kynsim::ctrl::kQueryRefused);
static_assert(KYN_SIM_BULK_OVERFLOW == kynsim::ctrl::kBulkOverflow);
static_assert(KYN_SIM_PROGRAM_HALTED == kynsim::ctrl::kProgramHalted);

template <typename Fn>
int32_t WithCard(const char* name, Fn fn) noexcept {
    try {
        return Simulator::Instance().WithCard(name, fn) ? 1 : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace

extern "C" {

KYN_EXPORT int32_t KYN_CALL KynSimSetInterpreter(const char* name, int32_t on) {
    return WithCard(name, [&](Card& card) {
        card.SetInterpreter(on != 0);
        return true;
    });
}

KYN_EXPORT int32_t KYN_CALL KynSimGetInterpreter(const char* name, int32_t* on) {
    if (on == nullptr) return 0;
    return WithCard(name, [&](Card& card) {
        *on = card.Interpreter() != nullptr ? 1 : 0;
        return true;
    });
}

KYN_EXPORT size_t KYN_CALL KynSimReadLog(const char* name, char* out, size_t size) {
    std::string text;
    WithCard(name, [&](Card& card) {
        if (card.Interpreter() != nullptr) text = card.Interpreter()->LogText();
        return true;
    });
    if (out != nullptr && size > 0) {
        const size_t count = std::min(text.size(), size - 1);
        std::memcpy(out, text.data(), count);
        out[count] = '\0';
    }
    return text.size();
}

}  // extern "C"
