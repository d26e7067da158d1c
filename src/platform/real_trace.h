// The trace of real traffic in the production library: with KYNVARLEX_TRACE
// set to "stderr" or to a file name, every device request and every pause is
// written there as one line, decoded by trace_line.h as the virtual card's
// trace is. The variable is read once, on the first call that could trace;
// unset or empty, the trace is off and costs one test of a flag per call.
// Each line is flushed as its request or pause ends (one write per line);
// a trace file is kept under KYNVARLEX_TRACE_MAX_BYTES in KYNVARLEX_TRACE_FILES
// rotated files (docs/transport.md, "The trace").
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace kyn::trace {

// True when KYNVARLEX_TRACE asked for a trace (and its file opened).
bool RealTraceOn() noexcept;

// Microseconds since the trace began, for the time a request or pause began.
uint64_t RealTraceMicros() noexcept;

// Remembers the device name of an opened handle, for the lines of its requests.
void NoteOpened(DeviceHandle device, const char* path) noexcept;
void NoteClosed(DeviceHandle device) noexcept;

struct RealRequest {
    uint64_t time_us;
    DeviceHandle device;
    uint32_t code;
    const void* input;
    uint32_t input_length;
    const void* output;
    uint32_t output_length;
    uint32_t bytes_written;
    bool success;
    int32_t error;  // the system's error when it failed
};

void WriteRequest(const RealRequest& request) noexcept;
void WritePause(uint64_t time_us, uint32_t ms) noexcept;

}  // namespace kyn::trace
