// Opening and closing the controller's device.
#include <cstring>

#include "channel/arguments.h"
#include "channel/export.h"
#include "platform/platform.h"

namespace {

constexpr char kDevicePrefix[] = "\\\\.\\";  // the four characters \\.\ before the name
constexpr size_t kPathStorage = 64;          // path and terminator
constexpr size_t kPrefixLength = sizeof kDevicePrefix - 1;
static_assert(kPrefixLength + KYN_DEVICE_NAME_MAX + 1 == kPathStorage);

}  // namespace

extern "C" {

// A null name opens nothing and is reported through the system's last-error
// value, where a caller looks after a failed open.
KYN_EXPORT KynHandle KYN_CALL GetKynHandle(const char* name) {
    if (!kyn::AllGiven(name)) {
        kyn::platform::ReportInvalidArgument();
        return nullptr;
    }
    // A longer name would not fit the path; it opens nothing rather than
    // overrunning the storage or opening a truncated name.
    const size_t length = strnlen(name, KYN_DEVICE_NAME_MAX + 1);
    if (length > KYN_DEVICE_NAME_MAX) return nullptr;
    char path[kPathStorage];
    std::memcpy(path, kDevicePrefix, kPrefixLength);
    std::memcpy(path + kPrefixLength, name, length + 1);
    return kyn::platform::OpenDevice(path);
}

KYN_EXPORT int32_t KYN_CALL CloseKynHandle(KynHandle handle) {
    return kyn::platform::CloseDevice(handle);
}

}  // extern "C"
