// POSIX systems: a device is a card served by kynvarlex-card over a Unix-domain
// socket (posix_device_path.h says which socket, posix_transport.h how it is
// spoken); the handle is a checked token for the connected socket
// (posix_handles.h). The pause is real.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/platform.h"
#include "platform/posix_device_path.h"
#include "platform/posix_handles.h"
#include "platform/posix_served_pause.h"
#include "platform/posix_transport.h"

namespace kyn::os {

DeviceHandle OpenDevice(const char* path) noexcept {
    posix::DeviceAddress address;
    posix::Link link;
    if (!posix::MapDevicePath(path, address) || !posix::TimeoutFromEnvironment(link.timeout_ms) ||
        !posix::Connect(address, link)) {
        return nullptr;
    }
    DeviceHandle device = posix::IssueHandle(link);
    if (device == nullptr) {
        close(link.socket);
        errno = EMFILE;
        return nullptr;
    }
    posix::NoteServerClock(device, link, address.role);
    return device;
}

int32_t CloseDevice(DeviceHandle device) noexcept {
    posix::ForgetServerClock(device);
    return posix::RetireHandle(device);
}

bool DeviceControlCounted(DeviceHandle device, uint32_t code, const void* input,
                          uint32_t input_length, void* output, uint32_t output_length,
                          uint32_t& bytes_written) noexcept {
    bytes_written = 0;
    const posix::HandleTurn turn(device);
    if (turn.Get() == nullptr) return false;  // EBADF: not a handle that is open
    return posix::Exchange(*turn.Get(), code, input, input_length, output, output_length,
                           bytes_written);
}

bool DeviceControl(DeviceHandle device, uint32_t code, const void* input, uint32_t input_length,
                   void* output, uint32_t output_length) noexcept {
    uint32_t bytes_written = 0;
    return DeviceControlCounted(device, code, input, input_length, output, output_length,
                                bytes_written);
}

int32_t LastError() noexcept { return errno; }

void RestoreLastError(int32_t error) noexcept { errno = error; }

void DescribeError(int32_t error, char* text, size_t size) noexcept {
    if (size == 0) return;
    // The GNU strerror_r may return a static text instead of filling ours.
    const char* words = strerror_r(error, text, size);
    if (words != text) std::snprintf(text, size, "%s", words);
}

void ReportInvalidArgument() noexcept { errno = EINVAL; }

// Sleeps on the monotonic clock until an absolute deadline, so a signal that
// interrupts the sleep neither shortens nor lengthens the pause.
void PauseMs(uint32_t ms) noexcept {
    if (posix::PauseOnServedClocks(ms)) return;  // a card server keeps the time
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
