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
// system when there is no overlapped structure, but nothing reads it.
bool DeviceControl(DeviceHandle device, uint32_t code, const void* input, uint32_t input_length,
                   void* output, uint32_t output_length) noexcept {
    DWORD bytes_returned = 0;
    return DeviceIoControl(device, code, const_cast<void*>(input), input_length, output,
                           output_length, &bytes_returned, nullptr) != FALSE;
}

void PauseMs(uint32_t ms) noexcept { Sleep(ms); }

void ReportInvalidArgument() noexcept { SetLastError(ERROR_INVALID_PARAMETER); }

}  // namespace kyn::os
