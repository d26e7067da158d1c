/*
 * Turns the text of --clock into a rate word, applies that rate to the process's virtual cards and
 * turns it back into text for messages. The rate is the only state passed between these steps:
 * thousandths of real time, with 0 for the virtual clock. Parsing has to succeed before the rate
 * is applied.
 */
#include "card_clock.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "kynsim.h"
#include "kyntransport.h"

namespace kyncard {

namespace {

constexpr double kScaleMin = 0.001;
constexpr double kScaleMax = 1000;

// N of "scaled:N" in thousandths of real time: a plain decimal number, nothing around it.
bool ReadScale(const std::string& text, uint32_t& thousandths) {
    // Keeps out forms strtod would accept, such as signs, leading spaces, exponents and "inf".
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
    char* end = nullptr;
    const double scale = std::strtod(text.c_str(), &end);
    // Text like "1.2.3" passes the character test, but strtod stops after "1.2", short of the end.
    if (end != text.c_str() + text.size() || !(scale >= kScaleMin && scale <= kScaleMax))
        return false;
    // Rounds to the nearest thousandth: "2.5" gives 2500. The smallest scale gives 1, so a scaled
    // rate never becomes the virtual clock's 0.
    thousandths = static_cast<uint32_t>(std::llround(scale * 1000));
    return true;
}

}  // namespace

bool ParseCardClock(const std::string& text, CardClock& clock, std::string& error) {
    if (text == "real") {
        clock.rate = KYN_CLOCK_REAL;
        return true;
    }
    if (text == "virtual") {
        clock.rate = KYN_CLOCK_VIRTUAL;
        return true;
    }
    if (text.rfind("scaled:", 0) == 0 && ReadScale(text.substr(7), clock.rate)) return true;
    error = "--clock " + text +
            ": expected real, virtual or scaled:N with N from 0.001 to 1000 (for example "
            "scaled:10, ten times real time)";
    return false;
}

bool UseCardClock(const CardClock& clock, std::string& error) {
    KynSimUseVirtualClock(clock.rate == KYN_CLOCK_VIRTUAL ? 1 : 0);
    if (clock.rate != KYN_CLOCK_VIRTUAL && KynSimScaleClock(clock.rate) == 0) {
        error = "cannot scale the virtual cards' clock to " + DescribeCardClock(clock);
        return false;
    }
    return true;
}

std::string DescribeCardClock(const CardClock& clock) {
    if (clock.rate == KYN_CLOCK_VIRTUAL) return "virtual";
    if (clock.rate == KYN_CLOCK_REAL) return "real";
    char text[32];
    std::snprintf(text, sizeof text, "scaled:%u.%03u", clock.rate / 1000, clock.rate % 1000);
    // 1500 prints as "scaled:1.500" and is cut to "scaled:1.5"; 10000 ends as "scaled:10", since
    // the point stops the zero trimming.
    std::string shown = text;
    while (shown.back() == '0') shown.pop_back();
    if (shown.back() == '.') shown.pop_back();
    return shown;
}

}  // namespace kyncard
