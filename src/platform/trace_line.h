// One driver request or pause rendered as a line of text for people, the same
// for the virtual card's trace and for real traffic: the time, the device, the
// request's name, its input and output decoded from their layouts, and how it
// ended. Nothing here allocates, locks or keeps state.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kyn::trace {

struct RequestLine {
    uint64_t time_us = 0;             // when the request began
    const char* device = "";          // the device or card name
    uint32_t code = 0;                // driver request code
    const uint8_t* input = nullptr;   // the input bytes held (may be fewer than sent)
    uint32_t input_length = 0;        // bytes the request's input had
    uint32_t input_held = 0;          // bytes at input
    uint32_t output_length = 0;       // declared output length
    const uint8_t* output = nullptr;  // the bytes the driver wrote
    uint32_t bytes_written = 0;
    bool success = false;
    int32_t os_error = 0;                 // the system's error code when it refused, else 0
    const char* os_error_text = nullptr;  // why, or null
};

// Writes the request's line (no newline) into out, cut to size and always
// terminated when size > 0; returns the length of the whole line, as snprintf
// does.
size_t FormatRequestLine(const RequestLine& request, char* out, size_t size) noexcept;

// The same for a pause of ms milliseconds begun at time_us.
size_t FormatPauseLine(uint64_t time_us, uint32_t ms, char* out, size_t size) noexcept;

}  // namespace kyn::trace
