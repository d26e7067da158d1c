#include "trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace kynsim {

bool Trace::Enabled() const noexcept {
    std::lock_guard lock(mutex_);
    return enabled_;
}

void Trace::Enable(bool on) {
    std::lock_guard lock(mutex_);
    enabled_ = on;
}

void Trace::Record(TraceEvent event) {
    std::lock_guard lock(mutex_);
    if (enabled_) events_.push_back(std::move(event));
}

void Trace::Clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

size_t Trace::Length() const {
    std::lock_guard lock(mutex_);
    return events_.size();
}

bool Trace::View(size_t index, KynSimEvent& view) const {
    std::lock_guard lock(mutex_);
    if (index >= events_.size()) return false;
    const TraceEvent& e = events_[index];
    view.kind = e.kind;
    view.time_us = e.time_us;
    view.card = e.card.c_str();
    view.code = e.code;
    view.input = e.input.data();
    view.input_length = static_cast<uint32_t>(e.input.size());
    view.output_length = e.output_length;
    view.output = e.output.data();
    view.bytes_written = static_cast<uint32_t>(e.output.size());
    view.success = e.success ? 1 : 0;
    view.pause_ms = e.pause_ms;
    return true;
}

std::string Trace::Describe() const {
    std::lock_guard lock(mutex_);
    std::string text;
    for (const TraceEvent& e : events_) {
        text += DescribeEvent(e);
        text += '\n';
    }
    return text;
}

namespace {

// Text as a quoted string, stopping at its terminator; other bytes escaped.
std::string Quoted(const std::vector<uint8_t>& bytes) {
    std::string out = "\"";
    for (uint8_t b : bytes) {
        if (b == 0) break;
        if (b == '"' || b == '\\') {
            out += '\\';
            out += static_cast<char>(b);
        } else if (b >= 0x20 && b < 0x7F) {
            out += static_cast<char>(b);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", b);
            out += escape;
        }
    }
    out += '"';
    return out;
}

bool Terminated(const std::vector<uint8_t>& bytes) {
    return std::memchr(bytes.data(), 0, bytes.size()) != nullptr;
}

uint32_t Word(const std::vector<uint8_t>& bytes, size_t index) {
    uint32_t word = 0;
    if (bytes.size() >= (index + 1) * 4) std::memcpy(&word, bytes.data() + index * 4, 4);
    return word;
}

__attribute__((format(printf, 1, 2))) std::string Format(const char* pattern, ...) {
    char text[160];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

std::string FlagsRead(const TraceEvent& e) {
    return e.output.size() >= 4 ? Format("-> 0x%08X", Word(e.output, 0)) : "";
}

std::string DescribeRequest(const TraceEvent& e) {
    switch (e.code) {
        case KYN_IOCTL_SEND_COMMAND:
            return Quoted(e.input) +
                   (e.output.empty() ? "" : Format(" -> accepted %u", unsigned{e.output[0]}));
        case KYN_IOCTL_SEND_QUERY:
            if (e.output.empty() || e.output[0] == 0) return Quoted(e.input) + " -> no reply";
            return Quoted(e.input) + " -> " + Quoted(e.output) +
                   (Terminated(e.output) ? "" : " (unterminated)");
        case KYN_IOCTL_GET_DRIVER_VERSION: return "-> " + Quoted(e.output);
        case KYN_IOCTL_READ_REGISTERS: {
            std::string words;
            for (size_t i = 0; i * 4 + 4 <= e.output.size() && i < 10; ++i)
                words += Format(" 0x%08X", Word(e.output, i));
            return Format("offset %u count %u ->", Word(e.input, 0), Word(e.input, 1)) + words;
        }
        case KYN_IOCTL_WRITE_REGISTERS:
            return Format("offset %u count %u value 0x%08X", Word(e.input, 0), Word(e.input, 1),
                          Word(e.input, 2));
        case KYN_IOCTL_SEND_BULK_BLOCK:
            return Format("%u bytes", static_cast<unsigned>(e.input.size())) +
                   (e.output.empty() ? "" : Format(" -> accepted byte %u", unsigned{e.output[0]}));
        case KYN_IOCTL_CLEAR_CONTROLLER_FLAGS:
        case KYN_IOCTL_CLEAR_DONE_FLAGS:
        case KYN_IOCTL_CLEAR_LIMIT_FLAGS:
        case KYN_IOCTL_CLEAR_SLIP_FLAGS: return Format("mask 0x%08X", Word(e.input, 0));
        case KYN_IOCTL_READ_POSITIONS:
            return Format("-> %u bytes", static_cast<unsigned>(e.output.size()));
        default: return FlagsRead(e);
    }
}

}  // namespace

std::string DescribeEvent(const TraceEvent& e) {
    const std::string stamp = Format("[%10.3f ms] ", static_cast<double>(e.time_us) / 1000.0);
    if (e.kind == KYN_SIM_EVENT_PAUSE) return stamp + Format("pause %u ms", e.pause_ms);
    return stamp + e.card + " " + KynSimRequestName(e.code) + " " + DescribeRequest(e) +
           (e.success ? "" : "  FAILED");
}

}  // namespace kynsim
