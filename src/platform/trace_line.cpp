/*
 * Turns one request or pause into a single line of text in the caller's buffer. FormatRequestLine
 * wraps that buffer in a LineWriter and hands it from helper to helper in reading order: time,
 * device, request name, input, output, failure. FindRequest supplies the two layouts that choose
 * how the input and output bytes are decoded. The bytes travel as Bytes views that carry the size
 * really held, so a short block shows as zeros, a size or nothing instead of being read past its
 * end.
 */
#include "platform/trace_line.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "channel/driver_requests.h"

namespace kyn::trace {

namespace {

// Registers read back show at most this many words.
constexpr size_t kWordsShown = 10;

// Appends to a caller's area the way snprintf does: everything is counted,
// what fits is written, and the area stays terminated.
class LineWriter {
public:
    LineWriter(char* out, size_t size) noexcept : out_(out), size_(size) {
        if (size_ > 0) out_[0] = '\0';
    }

    void Append(const char* text, size_t count) noexcept {
        // Tested before the subtraction below, which would wrap around for a size of 0 or once the
        // counted length has passed the area. With size 8, "abcde" then "wxyz" leaves "abcdewx"
        // and a length of 9; later pieces are only counted.
        if (length_ + 1 < size_) {
            const size_t room = size_ - 1 - length_;
            const size_t copied = count < room ? count : room;
            std::memcpy(out_ + length_, text, copied);
            out_[length_ + copied] = '\0';
        }
        length_ += count;
    }
    void Append(const char* text) noexcept { Append(text, std::strlen(text)); }
    void Append(char c) noexcept { Append(&c, 1); }

    // The hidden this is argument 1 for the attribute, so the pattern is 2. One call yields at
    // most 63 characters, and what is cut here is not counted in Length either, so text of unknown
    // length goes through Append instead.
    __attribute__((format(printf, 2, 3))) void Format(const char* pattern, ...) noexcept {
        char text[64];
        va_list args;
        va_start(args, pattern);
        // va_start has just set args; clang 14's analyzer loses that on some
        // paths into Format (only when it analyses this file after another in
        // one run).
        // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
        const int count = std::vsnprintf(text, sizeof text, pattern, args);
        va_end(args);
        // A negative count is a formatting error and adds nothing.
        if (count > 0)
            Append(text, static_cast<size_t>(count) < sizeof text ? static_cast<size_t>(count)
                                                                  : sizeof text - 1);
    }

    size_t Length() const noexcept { return length_; }

private:
    char* out_;
    size_t size_;
    size_t length_ = 0;
};

// A view of bytes owned by the caller; data may be null only when size is 0, since AppendQuoted
// and AppendReply test the size alone before reading.
struct Bytes {
    const uint8_t* data;
    size_t size;

    // Yields 0 for a word that is not wholly held: index 2 needs 12 bytes. The copy lets data have
    // any alignment and keeps the machine's byte order.
    uint32_t Word(size_t index) const noexcept {
        uint32_t word = 0;
        if (data != nullptr && size >= (index + 1) * 4) std::memcpy(&word, data + index * 4, 4);
        return word;
    }
    bool Terminated() const noexcept {
        return data != nullptr && std::memchr(data, 0, size) != nullptr;
    }
};

// Text as a quoted string, stopping at its terminator; other bytes escaped.
void AppendQuoted(LineWriter& line, Bytes bytes) noexcept {
    line.Append('"');
    for (size_t i = 0; i < bytes.size && bytes.data[i] != 0; ++i) {
        const uint8_t b = bytes.data[i];
        // Escaped so that a quote inside the text cannot be taken for the closing one.
        if (b == '"' || b == '\\') {
            line.Append('\\');
            line.Append(static_cast<char>(b));
        } else if (b >= 0x20 && b < 0x7F) {
            line.Append(static_cast<char>(b));
        } else {
            line.Format("\\x%02X", unsigned{b});
        }
    }
    line.Append('"');
}

// The input decoded after a space, or nothing.
void AppendInput(LineWriter& line, RequestInput layout, Bytes input,
                 uint32_t input_length) noexcept {
    switch (layout) {
        case RequestInput::None: return;
        case RequestInput::Text:
            line.Append(' ');
            AppendQuoted(line, input);
            return;
        case RequestInput::Mask: line.Format(" mask 0x%08X", input.Word(0)); return;
        case RequestInput::Span:
            line.Format(" offset %u count %u", input.Word(0), input.Word(1));
            return;
        case RequestInput::SpanAndWords:
            line.Format(" offset %u count %u value 0x%08X", input.Word(0), input.Word(1),
                        input.Word(2));
            return;
        // Shows the length the request was sent with, which may exceed the bytes held.
        case RequestInput::Bytes: line.Format(" %u bytes", input_length); return;
    }
}

// A controller's reply after the arrow: quoted, or "no reply" when it is empty.
void AppendReply(LineWriter& line, Bytes output) noexcept {
    if (output.size == 0 || output.data[0] == 0) {
        line.Append(" no reply");
        return;
    }
    line.Append(' ');
    AppendQuoted(line, output);
    // No zero within the bytes written means the text ran to their very end, so it may have been
    // cut.
    if (!output.Terminated()) line.Append(" (unterminated)");
}

// The whole position block, so that a replay can answer with it; a short one
// only by its size.
void AppendPositionBlock(LineWriter& line, const char* arrow, Bytes output) noexcept {
    // 80 bytes are the 20 words read below, ten after "motor" and ten after "encoder".
    if (output.size < 80) {
        line.Format("%s %u bytes", arrow, static_cast<unsigned>(output.size));
        return;
    }
    line.Append(arrow);
    for (size_t i = 0; i < 20; ++i) {
        line.Append(i == 0 ? " motor" : i == 10 ? " encoder" : "");
        // Word gives unsigned values; the cast shows 0xFFFFFFFF as -1.
        line.Format(" %d", static_cast<int>(static_cast<int32_t>(output.Word(i))));
    }
}

// The output decoded after " ->", or nothing when there is nothing to show.
void AppendOutput(LineWriter& line, RequestOutput layout, Bytes output) noexcept {
    const char* const arrow = " ->";
    switch (layout) {
        case RequestOutput::None: return;
        case RequestOutput::AcceptedByte:
            if (output.size > 0) line.Format("%s accepted %u", arrow, unsigned{output.data[0]});
            return;
        case RequestOutput::Reply:
            line.Append(arrow);
            AppendReply(line, output);
            return;
        case RequestOutput::VersionText:
            line.Append(arrow);
            line.Append(' ');
            AppendQuoted(line, output);
            return;
        case RequestOutput::PositionBlock: AppendPositionBlock(line, arrow, output); return;
        case RequestOutput::Words:
            line.Append(arrow);
            // Whole words only: 10 bytes written show two words and the last 2 bytes are dropped.
            for (size_t i = 0; i * 4 + 4 <= output.size && i < kWordsShown; ++i)
                line.Format(" 0x%08X", output.Word(i));
            return;
        case RequestOutput::Word:
            if (output.size >= 4) line.Format("%s 0x%08X", arrow, output.Word(0));
            return;
        case RequestOutput::AcceptedWord:
            if (output.size > 0)
                line.Format("%s accepted byte %u", arrow, unsigned{output.data[0]});
            return;
    }
}

// Padded to ten characters so that lines align: 1234567 us gives "[  1234.567 ms] ". Longer times
// widen the column.
void AppendStamp(LineWriter& line, uint64_t time_us) noexcept {
    line.Format("[%10.3f ms] ", static_cast<double>(time_us) / 1000.0);
}

}  // namespace

size_t FormatRequestLine(const RequestLine& request, char* out, size_t size) noexcept {
    LineWriter line(out, size);
    AppendStamp(line, request.time_us);
    line.Append(request.device != nullptr ? request.device : "");
    line.Append(' ');
    line.Append(RequestName(request.code));
    const Bytes input{request.input, request.input_held};
    // Bounded by what was written, not by the declared output length, so stale bytes of the
    // caller's buffer never show.
    const Bytes output{request.output, request.bytes_written};
    if (const RequestInfo* info = FindRequest(request.code); info != nullptr) {
        AppendInput(line, info->input, input, request.input_length);
        AppendOutput(line, info->output, output);
    } else if (output.size >= 4) {
        line.Format(" -> 0x%08X", output.Word(0));
    }
    if (!request.success) {
        line.Append("  FAILED");
        // A text without a code still prints, as "error 0: ...".
        if (request.os_error != 0 || request.os_error_text != nullptr) {
            line.Format(" (error %d", static_cast<int>(request.os_error));
            if (request.os_error_text != nullptr) {
                line.Append(": ");
                line.Append(request.os_error_text);
            }
            line.Append(')');
        }
    }
    // May be size or more when the line was cut, so a caller must clamp it before indexing out, as
    // RealTrace::Emit does.
    return line.Length();
}

size_t FormatPauseLine(uint64_t time_us, uint32_t ms, char* out, size_t size) noexcept {
    LineWriter line(out, size);
    AppendStamp(line, time_us);
    line.Format("pause %u ms", ms);
    return line.Length();
}

}  // namespace kyn::trace
