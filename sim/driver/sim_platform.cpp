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

// What a refused open of a virtual card leaves there, as a device's open
// would: a card open already is busy (the open is exclusive), any other
// refusal (a name no card can have, no free handle) finds no such card.
#ifdef _WIN32
constexpr int32_t kCardBusyError = 32;   // ERROR_SHARING_VIOLATION
constexpr int32_t kNoSuchCardError = 2;  // ERROR_FILE_NOT_FOUND
#else
constexpr int32_t kCardBusyError = 16;    // EBUSY
constexpr int32_t kNoSuchCardError = 2;   // ENOENT
#endif

DeviceHandle Refused(kynsim::Simulator& simulator, const char* name) {
    os::RestoreLastError(simulator.IsOpen(name) ? kCardBusyError : kNoSuchCardError);
    return nullptr;
}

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
        DeviceHandle handle = simulator.OpenMapped(card->name.c_str(), card->world);
        return handle != nullptr ? handle : Refused(simulator, card->name.c_str());
    }
    virtual_name = std::strncmp(name, "sim", 3) == 0;
    if (!virtual_name) return nullptr;
    DeviceHandle handle = simulator.Open(name);
    return handle != nullptr ? handle : Refused(simulator, name);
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
    return kynsim::Simulator::Serve(device, code, input, input_length, output, output_length)
        .success;
}

void PauseMs(uint32_t ms) noexcept { kynsim::Simulator::Instance().Pause(ms); }

}  // namespace kyn::platform
