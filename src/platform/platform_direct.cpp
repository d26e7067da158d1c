// kynvarlex without the virtual card: the library's seam is the operating
// system, with the trace of real traffic (real_trace.h) beside it when
// KYNVARLEX_TRACE asks for one. The system's error survives the trace.
#include "platform/platform.h"
#include "platform/real_trace.h"

namespace kyn::platform {

DeviceHandle OpenDevice(const char* path) noexcept {
    DeviceHandle device = os::OpenDevice(path);
    if (device != nullptr && trace::RealTraceOn()) {
        const int32_t error = os::LastError();
        trace::NoteOpened(device, path);
        os::RestoreLastError(error);
    }
    return device;
}

int32_t CloseDevice(DeviceHandle device) noexcept {
    if (trace::RealTraceOn()) trace::NoteClosed(device);
    return os::CloseDevice(device);
}

bool DeviceControl(DeviceHandle device, uint32_t code, const void* input, uint32_t input_length,
                   void* output, uint32_t output_length) noexcept {
    if (!trace::RealTraceOn()) {
        return os::DeviceControl(device, code, input, input_length, output, output_length);
    }
    const uint64_t began = trace::RealTraceMicros();
    uint32_t written = 0;
    const bool success =
        os::DeviceControlCounted(device, code, input, input_length, output, output_length, written);
    const int32_t error = os::LastError();
    trace::WriteRequest(
        {began, device, code, input, input_length, output, output_length, written, success, error});
    os::RestoreLastError(error);
    return success;
}

void PauseMs(uint32_t ms) noexcept {
    if (!trace::RealTraceOn()) return os::PauseMs(ms);
    const uint64_t began = trace::RealTraceMicros();
    os::PauseMs(ms);
    const int32_t error = os::LastError();
    trace::WritePause(began, ms);
    os::RestoreLastError(error);
}

}  // namespace kyn::platform
