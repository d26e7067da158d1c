#include "trace.h"

#include "platform/trace_line.h"

namespace kynsim {

void Trace::Record(TraceEvent event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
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

std::string DescribeEvent(const TraceEvent& e) {
    char line[256];
    const auto render = [&](char* out, size_t size) {
        if (e.kind == KYN_SIM_EVENT_PAUSE)
            return kyn::trace::FormatPauseLine(e.time_us, e.pause_ms, out, size);
        kyn::trace::RequestLine request;
        request.time_us = e.time_us;
        request.device = e.card.c_str();
        request.code = e.code;
        request.input = e.input.data();
        request.input_length = static_cast<uint32_t>(e.input.size());
        request.input_held = request.input_length;
        request.output_length = e.output_length;
        request.output = e.output.data();
        request.bytes_written = static_cast<uint32_t>(e.output.size());
        request.success = e.success;
        request.os_error = e.os_error;
        request.os_error_text = e.refusal;
        return kyn::trace::FormatRequestLine(request, out, size);
    };
    const size_t length = render(line, sizeof line);
    if (length < sizeof line) return std::string(line, length);
    std::string text(length, '\0');
    render(text.data(), length + 1);
    return text;
}

}  // namespace kynsim
