// kynvarlex-sim's seam: devices the card map names and devices whose names
// begin with "sim" are virtual cards, every other device is the operating
// system's, and every pause goes through the virtual card's clock and trace.
#include <cstring>
#include <exception>

#include "card_map.h"
#include "platform/platform.h"
#include "simulator.h"

namespace kyn::platform {

namespace {

constexpr char kDevicePrefix[] = "\\\\.\\";
constexpr size_t kPrefixLength = sizeof kDevicePrefix - 1;

// What an open finds in the system's error while the card map is refused.
#ifdef _WIN32
constexpr int32_t kRefusedMapError = 1610;  // ERROR_BAD_CONFIGURATION
#else
constexpr int32_t kRefusedMapError = 22;  // EINVAL
#endif

// The card map is read here, at the first open, and only looked at afterwards;
// requests never see it.
DeviceHandle OpenVirtual(const char* name, bool& virtual_name) {
    const kynsim::CardMap& map = kynsim::CardMap::Instance();
    virtual_name = true;
    if (map.Status() == kynsim::CardMap::State::Refused) {
        os::RestoreLastError(kRefusedMapError);
        return nullptr;
    }
    kynsim::Simulator& simulator = kynsim::Simulator::Instance();
    if (const kynsim::MappedCard* card = map.Find(name)) {
        map.ApplyClockOnce(simulator.Clock());
        return simulator.OpenMapped(card->name.c_str(), card->world);
    }
    virtual_name = std::strncmp(name, "sim", 3) == 0;
    return virtual_name ? simulator.Open(name) : nullptr;
}

}  // namespace

DeviceHandle OpenDevice(const char* path) noexcept {
    if (std::strncmp(path, kDevicePrefix, kPrefixLength) != 0) return os::OpenDevice(path);
    bool virtual_name = true;
    try {
        DeviceHandle card = OpenVirtual(path + kPrefixLength, virtual_name);
        if (virtual_name) return card;
    } catch (const std::exception&) {
        return nullptr;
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
