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
constexpr char kMaxBytesVariable[] = "KYNVARLEX_TRACE_MAX_BYTES";
constexpr char kFilesVariable[] = "KYNVARLEX_TRACE_FILES";
constexpr char kDevicePrefix[] = "\\\\.\\";
constexpr size_t kNamedHandles = 64;  // handles beyond these show as "?"
constexpr size_t kLineSize = 65536;   // longer lines are cut
constexpr uint64_t kDefaultMaxBytes = uint64_t{64} << 20;
constexpr uint64_t kLeastMaxBytes = kLineSize;  // a line always fits a file
constexpr uint64_t kMostMaxBytes = uint64_t{1} << 40;
constexpr uint32_t kDefaultFiles = 2;
constexpr uint32_t kMostFiles = 100;
constexpr size_t kStreamBuffer = 1 << 16;

struct NamedHandle {
    DeviceHandle device = nullptr;
    char name[KYN_DEVICE_NAME_MAX + 16] = {};
};

// A size in bytes with an optional K, M or G (powers of 1024); false for
// anything else or a size outside [least, most].
bool ParseSize(const char* text, uint64_t least, uint64_t most, uint64_t& size) noexcept {
    if (text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    unsigned shift = 0;
    if (*end == 'K') shift = 10;
    if (*end == 'M') shift = 20;
    if (*end == 'G') shift = 30;
    if (shift != 0) ++end;
    if (*end != '\0' || value > (most >> shift)) return false;
    size = uint64_t{value} << shift;
    return size >= least && size <= most;
}

// Everything the trace holds, made once. Lines are written whole under the
// lock, so lines of several threads never mix. Each line is flushed as its
// request or pause ends: one write of the system per line, and a process that
// dies, even killed, leaves every line of every request that completed, each
// one whole; a reader of the file sees each line at once. A trace file is kept
// under max_bytes: when a line would pass it, FILE becomes FILE.1 (FILE.1
// becomes FILE.2, and so on; the oldest of files_kept goes) and a new FILE
// begins.
struct RealTrace {
    std::FILE* stream = nullptr;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::mutex lock;
    NamedHandle names[kNamedHandles];
    char line[kLineSize];
    char path[4096] = {};  // empty for stderr, which is never cut
    uint64_t max_bytes = kDefaultMaxBytes;
    uint32_t files_kept = kDefaultFiles;
    uint64_t written = 0;  // bytes in the current file

    RealTrace() {
        const char* target = std::getenv(kVariable);
        if (target == nullptr || *target == '\0') return;
        if (!ReadLimits()) return;
        if (std::strcmp(target, "stderr") == 0) {
            stream = stderr;
            return;
        }
        if (std::strlen(target) + 8 > sizeof path) {  // room for ".100"
            std::fprintf(stderr, "kynvarlex: %s: the trace file's name is too long\n", kVariable);
            return;
        }
        std::snprintf(path, sizeof path, "%s", target);
        stream = OpenFresh();
        if (stream == nullptr)
            std::fprintf(stderr, "kynvarlex: %s=%s: the trace file cannot be opened\n", kVariable,
                         target);
    }

    // The cap and the number of files from their variables; false, with a
    // message and the trace off, for a value that is no size or count.
    bool ReadLimits() {
        const char* max_text = std::getenv(kMaxBytesVariable);
        if (max_text != nullptr && *max_text != '\0' &&
            !ParseSize(max_text, kLeastMaxBytes, kMostMaxBytes, max_bytes)) {
            std::fprintf(stderr,
                         "kynvarlex: %s=%s: not a size from 64K to 1024G (bytes, or with K, M or "
                         "G); the trace is off\n",
                         kMaxBytesVariable, max_text);
            return false;
        }
        const char* files_text = std::getenv(kFilesVariable);
        uint64_t files = files_kept;
        const bool digits_only =
            files_text != nullptr && files_text[std::strspn(files_text, "0123456789")] == '\0';
        if (files_text != nullptr && *files_text != '\0' &&
            (!digits_only || !ParseSize(files_text, 1, kMostFiles, files))) {
            std::fprintf(stderr,
                         "kynvarlex: %s=%s: not a number of files from 1 to 100; the trace is "
                         "off\n",
                         kFilesVariable, files_text);
            return false;
        }
        files_kept = static_cast<uint32_t>(files);
        return true;
    }

    std::FILE* OpenFresh() {
        std::FILE* file = std::fopen(path, "w");
        if (file != nullptr) std::setvbuf(file, nullptr, _IOFBF, kStreamBuffer);
        written = 0;
        return file;
    }

    // FILE.number, the file kept number rotations ago.
    struct KeptName {
        char text[sizeof path + 16];  // the path, a dot and any number
    };
    KeptName Kept(uint32_t number) const {
        KeptName name;
        std::snprintf(name.text, sizeof name.text, "%s.%u", path, number);
        return name;
    }

    // Ends the current file and begins a new one, the older ones moved down.
    void Rotate() {
        std::fclose(stream);
        if (files_kept > 1) {
            std::remove(Kept(files_kept - 1).text);
            for (uint32_t number = files_kept - 1; number > 1; --number)
                std::rename(Kept(number - 1).text, Kept(number).text);
            std::rename(path, Kept(1).text);  // no FILE.1 is in the way by now
        }
        stream = OpenFresh();
    }

    void Emit(size_t length) {
        if (stream == nullptr) return;  // a file that could not be opened again
        if (length >= kLineSize) length = kLineSize - 1;
        line[length] = '\n';
        if (path[0] != '\0' && written + length + 1 > max_bytes) {
            Rotate();
            if (stream == nullptr) return;
        }
        std::fwrite(line, 1, length + 1, stream);
        written += length + 1;
        std::fflush(stream);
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
    trace.Emit(FormatRequestLine(line, trace.line, kLineSize));
}

void WritePause(uint64_t time_us, uint32_t ms) noexcept {
    RealTrace& trace = Trace();
    std::lock_guard guard(trace.lock);
    trace.Emit(FormatPauseLine(time_us, ms, trace.line, kLineSize));
}

}  // namespace kyn::trace
