// What the server lets through for each driver request: the largest input and
// declared output a frame may carry, and whether an observer may make it.
#pragma once

#include <cstdint>

namespace kyncard {

struct RequestRule {
    uint32_t code;
    uint32_t max_input;
    uint32_t max_output;
    bool observer_may;  // reads only: nothing that changes the card or its axis selection
};

// The rule of a request code, or null for a code the card does not know.
const RequestRule* RuleOf(uint32_t code) noexcept;

// The request's name for log lines ("IOCTL_SEND_COMMAND").
const char* RequestNameOf(uint32_t code) noexcept;

}  // namespace kyncard
