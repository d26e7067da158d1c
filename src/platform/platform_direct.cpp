// kynvarlex without the virtual card: the library's seam is the operating system.
#include "platform/platform.h"

namespace kyn::platform {

DeviceHandle OpenDevice(const char* path) noexcept { return os::OpenDevice(path); }

int32_t CloseDevice(DeviceHandle device) noexcept { return os::CloseDevice(device); }

bool DeviceControl(DeviceHandle device, uint32_t code, const void* input, uint32_t input_length,
                   void* output, uint32_t output_length) noexcept {
    return os::DeviceControl(device, code, input, input_length, output, output_length);
}

void PauseMs(uint32_t ms) noexcept { os::PauseMs(ms); }

}  // namespace kyn::platform
