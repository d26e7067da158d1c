// kynvarlex-sim's seam: devices whose names begin with "sim" are virtual cards,
// every other device is the operating system's, and every pause goes through
// the virtual card's clock and trace.
#include <cstring>
#include <exception>

#include "platform/platform.h"
#include "simulator.h"

namespace kyn::platform {

namespace {
constexpr char kDevicePrefix[] = "\\\\.\\";
constexpr size_t kPrefixLength = sizeof kDevicePrefix - 1;
}  // namespace

DeviceHandle OpenDevice(const char* path) noexcept {
    if (std::strncmp(path, kDevicePrefix, kPrefixLength) == 0 &&
        std::strncmp(path + kPrefixLength, "sim", 3) == 0) {
        try {
            return kynsim::Simulator::Instance().Open(path + kPrefixLength);
        } catch (const std::exception&) {
            return nullptr;
        }
    }
    return os::OpenDevice(path);
}

int32_t CloseDevice(DeviceHandle device) noexcept {
    if (kynsim::Simulator::IsSimHandle(device)) return kynsim::Simulator::Instance().Close(device);
    return os::CloseDevice(device);
}

bool DeviceControl(DeviceHandle device, uint32_t code, const void* input, uint32_t input_length,
                   void* output, uint32_t output_length) noexcept {
    if (!kynsim::Simulator::IsSimHandle(device)) {
        return os::DeviceControl(device, code, input, input_length, output, output_length);
    }
    try {
        return kynsim::Simulator::Instance().Request(device, code, input, input_length, output,
                                                     output_length);
    } catch (const std::exception&) {
        return false;
    }
}

void PauseMs(uint32_t ms) noexcept {
    try {
        kynsim::Simulator::Instance().Pause(ms);
    } catch (const std::exception&) {
        kynsim::Simulator::Instance().Clock().Pause(ms);
    }
}

}  // namespace kyn::platform
