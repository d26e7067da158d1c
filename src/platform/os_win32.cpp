// Windows: the card's driver is a device opened by path and driven by
// device-control requests; the pause is the system's own sleep.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/platform.h"

namespace kyn::os {

// Exclusive read and write access to a device that must already exist.
DeviceHandle OpenDevice(const char* path) noexcept {
    HANDLE device = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    return device == INVALID_HANDLE_VALUE ? nullptr : device;
}

// The system's own result, passed on as it is.
int32_t CloseDevice(DeviceHandle device) noexcept { return CloseHandle(device); }

// Synchronous: the handle is not opened for overlapped use, so the request
// returns once the driver has answered. The byte count must be given to the
// system when there is no overlapped structure; only the trace reads it.
bool DeviceControlCounted(DeviceHandle device, uint32_t code, const void* input,
                          uint32_t input_length, void* output, uint32_t output_length,
                          uint32_t& bytes_written) noexcept {
    DWORD bytes_returned = 0;
    const bool success = DeviceIoControl(device, code, const_cast<void*>(input), input_length,
                                         output, output_length, &bytes_returned, nullptr) != FALSE;
    bytes_written = bytes_returned < output_length ? bytes_returned : output_length;
    return success;
}

bool DeviceControl(DeviceHandle device, uint32_t code, const void* input, uint32_t input_length,
                   void* output, uint32_t output_length) noexcept {
    uint32_t bytes_written = 0;
    return DeviceControlCounted(device, code, input, input_length, output, output_length,
                                bytes_written);
}

void PauseMs(uint32_t ms) noexcept { Sleep(ms); }

void ReportInvalidArgument() noexcept { SetLastError(ERROR_INVALID_PARAMETER); }

int32_t LastError() noexcept { return static_cast<int32_t>(GetLastError()); }

void RestoreLastError(int32_t error) noexcept { SetLastError(static_cast<DWORD>(error)); }

void DescribeError(int32_t error, char* text, size_t size) noexcept {
    if (size == 0) return;
    text[0] = '\0';
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(error), 0, text, static_cast<DWORD>(size), nullptr);
    // The system's text ends in a line break, which a trace line cannot hold.
    size_t end = length < size ? length : size - 1;
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r' || text[end - 1] == '.'))
        --end;
    text[end] = '\0';
}

}  // namespace kyn::os
