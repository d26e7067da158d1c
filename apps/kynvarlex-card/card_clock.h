// The clock the server's cards run on (--clock virtual|real|scaled:N): the real clock, a
// virtual one that moves only as the owning clients pause, or the real clock sped up or
// slowed down N times. Clients learn it from the welcome (its rate word).
#pragma once

#include <cstdint>
#include <string>

namespace kyncard {

struct CardClock {
    // Thousandths of real time; 0 for the virtual clock (KYN_CLOCK_VIRTUAL).
    uint32_t rate = 1000;
};

// Reads "real", "virtual" or "scaled:N" (N from 0.001 to 1000, at most three decimals);
// false with a message.
bool ParseCardClock(const std::string& text, CardClock& clock, std::string& error);

// Puts the virtual cards of this process on the clock; false with a message.
bool UseCardClock(const CardClock& clock, std::string& error);

// "real", "virtual" or "scaled:N", for the log.
std::string DescribeCardClock(const CardClock& clock);

}  // namespace kyncard
