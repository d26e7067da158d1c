// Blocking commands: the library's own Wait call decides the result, while
// kynctl shows the axes moving on a terminal and catches Ctrl-C.
#pragma once

#include <cstdint>
#include <functional>
#include <system_error>
#include <vector>

#include "context.h"

namespace kynctl {

// The default time-out of --wait and of a limit search.
inline constexpr int32_t kDefaultTimeoutMs = 10000;

// Runs call on a worker thread. While it blocks, a terminal shows the motor
// positions of axes and the time spent against timeout_ms on one line. Ctrl-C
// stops those axes and ends the program with kExitInterrupted. When the call
// waited (it succeeded or timed out), prints one plain line with the
// positions the axes ended at and the time taken. Returns the call's outcome.
std::error_code RunBlocking(Context& context, const std::vector<int>& axes, int32_t timeout_ms,
                            const std::function<std::error_code()>& call);

}  // namespace kynctl
