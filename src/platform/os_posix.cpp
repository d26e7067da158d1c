// POSIX systems: a device is a card served by kynvarlex-card over a Unix-domain
// socket (posix_device_path.h says which socket, posix_transport.h how it is
// spoken); the handle is the connected socket. The pause is real.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/platform.h"
#include "platform/posix_device_path.h"
#include "platform/posix_transport.h"

namespace kyn::os {

namespace {

// The socket's number plus one, so that descriptor 0 is not the null handle.
DeviceHandle HandleOf(int socket) noexcept {
    // The handle is a number the caller hands back, never a pointer it follows.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    return reinterpret_cast<DeviceHandle>(static_cast<intptr_t>(socket) + 1);
}

int SocketOf(DeviceHandle device) noexcept {
    return static_cast<int>(reinterpret_cast<intptr_t>(device) - 1);
}

}  // namespace

DeviceHandle OpenDevice(const char* path) noexcept {
    posix::DeviceAddress address;
    if (!posix::MapDevicePath(path, address)) return nullptr;
    const int socket = posix::Connect(address);
    return socket < 0 ? nullptr : HandleOf(socket);
}

int32_t CloseDevice(DeviceHandle device) noexcept {
    if (device == nullptr) {
        errno = EBADF;
        return 0;
    }
    return close(SocketOf(device)) == 0 ? 1 : 0;
}

bool DeviceControlCounted(DeviceHandle device, uint32_t code, const void* input,
                          uint32_t input_length, void* output, uint32_t output_length,
                          uint32_t& bytes_written) noexcept {
    bytes_written = 0;
    if (device == nullptr) {
        errno = EBADF;
        return false;
    }
    return posix::Exchange(SocketOf(device), code, input, input_length, output, output_length,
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
