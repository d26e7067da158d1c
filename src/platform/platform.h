// The operating-system seam. The library reaches the operating system through
// these four calls only; nothing above src/platform/ includes a system header
// for device input and output or for sleeping.
//
// Two sets are declared. kyn::os is the operating system itself, one source
// file per system (os_posix.cpp, os_win32.cpp). kyn::platform is what the
// library calls: in kynvarlex it forwards to kyn::os (platform_direct.cpp); in
// kynvarlex-sim the virtual card stands in front of it (sim/sim_platform.cpp),
// taking the devices whose names begin with "sim" and the clock.
#pragma once

#include <cstdint>

namespace kyn {

using DeviceHandle = void*;

#define KYN_DECLARE_SEAM                                                                      \
    /* Opens an existing device path for reading and writing, without sharing.                \
     * Returns null when it does not open; never creates anything. */                         \
    DeviceHandle OpenDevice(const char* path) noexcept;                                       \
    /* Releases a handle. Non-zero on success, 0 on failure. */                               \
    int32_t CloseDevice(DeviceHandle device) noexcept;                                        \
    /* One synchronous device-control request. The driver may write up to                     \
     * output_length bytes into output. Returns the request's success value;                  \
     * the count of bytes written is not reported, as nothing relies on it. */                \
    bool DeviceControl(DeviceHandle device, uint32_t code, const void* input,                 \
                       uint32_t input_length, void* output, uint32_t output_length) noexcept; \
    /* Pauses the calling thread for at least ms milliseconds. */                             \
    void PauseMs(uint32_t ms) noexcept;

namespace os {
KYN_DECLARE_SEAM
}

namespace platform {
KYN_DECLARE_SEAM
}

#undef KYN_DECLARE_SEAM

}  // namespace kyn
