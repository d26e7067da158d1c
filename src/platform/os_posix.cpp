// POSIX systems have no transport to the card's driver yet, so no device opens
// here and every device call fails as on a path with no device behind it; the
// pause is real.
#include <cerrno>
#include <ctime>

#include "platform/platform.h"

namespace kyn::os {

DeviceHandle OpenDevice(const char* /*path*/) noexcept {
    errno = ENOENT;
    return nullptr;
}

int32_t CloseDevice(DeviceHandle /*device*/) noexcept {
    errno = EBADF;
    return 0;
}

bool DeviceControl(DeviceHandle /*device*/, uint32_t /*code*/, const void* /*input*/,
                   uint32_t /*input_length*/, void* /*output*/,
                   uint32_t /*output_length*/) noexcept {
    errno = EBADF;
    return false;
}

void ReportInvalidArgument() noexcept { errno = EINVAL; }

// Sleeps on the monotonic clock until an absolute deadline, so a signal that
// interrupts the sleep neither shortens nor lengthens the pause.
void PauseMs(uint32_t ms) noexcept {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(ms / 1000);
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {}
}

}  // namespace kyn::os
