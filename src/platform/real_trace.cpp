#include "platform/real_trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "kynvarlex.h"
#include "platform/trace_line.h"

namespace kyn::trace {

namespace {

constexpr char kVariable[] = "KYNVARLEX_TRACE";
constexpr char kDevicePrefix[] = "\\\\.\\";
constexpr size_t kNamedHandles = 64;  // handles beyond these show as "?"
constexpr size_t kLineSize = 65536;   // longer lines are cut

struct NamedHandle {
    DeviceHandle device = nullptr;
    char name[KYN_DEVICE_NAME_MAX + 16] = {};
};

// Everything the trace holds, made once. Lines are written whole under the
// lock, so lines of several threads never mix.
struct RealTrace {
    std::FILE* stream = nullptr;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::mutex lock;
    NamedHandle names[kNamedHandles];
    char line[kLineSize];

    RealTrace() {
        const char* target = std::getenv(kVariable);
        if (target == nullptr || *target == '\0') return;
        stream = std::strcmp(target, "stderr") == 0 ? stderr : std::fopen(target, "w");
        if (stream == nullptr)
            std::fprintf(stderr, "kynvarlex: %s=%s: the trace file cannot be opened\n", kVariable,
                         target);
    }
};

RealTrace& Trace() noexcept {
    static RealTrace trace;
    return trace;
}

const char* NameOf(RealTrace& trace, DeviceHandle device) noexcept {
    for (const NamedHandle& named : trace.names) {
        if (device != nullptr && named.device == device) return named.name;
    }
    return "?";
}

void Emit(RealTrace& trace, size_t length) noexcept {
    if (length >= kLineSize) length = kLineSize - 1;
    trace.line[length] = '\n';
    std::fwrite(trace.line, 1, length + 1, trace.stream);
    std::fflush(trace.stream);
}

}  // namespace

bool RealTraceOn() noexcept { return Trace().stream != nullptr; }

uint64_t RealTraceMicros() noexcept {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now() - Trace().start)
                                     .count());
}

void NoteOpened(DeviceHandle device, const char* path) noexcept {
    RealTrace& trace = Trace();
    const size_t prefix = sizeof kDevicePrefix - 1;
    const char* name = std::strncmp(path, kDevicePrefix, prefix) == 0 ? path + prefix : path;
    std::lock_guard guard(trace.lock);
    for (NamedHandle& named : trace.names) {
        if (named.device == nullptr || named.device == device) {
            named.device = device;
            std::snprintf(named.name, sizeof named.name, "%s", name);
            return;
        }
    }
}

void NoteClosed(DeviceHandle device) noexcept {
    RealTrace& trace = Trace();
    std::lock_guard guard(trace.lock);
    for (NamedHandle& named : trace.names) {
        if (named.device == device) named = NamedHandle{};
    }
}

void WriteRequest(const RealRequest& request) noexcept {
    RealTrace& trace = Trace();
    char error_text[128] = {};
    if (!request.success && request.error != 0)
        os::DescribeError(request.error, error_text, sizeof error_text);
    std::lock_guard guard(trace.lock);
    RequestLine line;
    line.time_us = request.time_us;
    line.device = NameOf(trace, request.device);
    line.code = request.code;
    line.input = static_cast<const uint8_t*>(request.input);
    line.input_length = request.input_length;
    line.input_held = request.input == nullptr ? 0 : request.input_length;
    line.output_length = request.output_length;
    line.output = static_cast<const uint8_t*>(request.output);
    line.bytes_written = request.output == nullptr ? 0 : request.bytes_written;
    line.success = request.success;
    line.os_error = request.success ? 0 : request.error;
    line.os_error_text = error_text[0] != '\0' ? error_text : nullptr;
    Emit(trace, FormatRequestLine(line, trace.line, kLineSize));
}

void WritePause(uint64_t time_us, uint32_t ms) noexcept {
    RealTrace& trace = Trace();
    std::lock_guard guard(trace.lock);
    Emit(trace, FormatPauseLine(time_us, ms, trace.line, kLineSize));
}

}  // namespace kyn::trace
