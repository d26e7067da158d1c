/*
 * Turns a recorded trace into a list of steps and then plays the card from it, answering requests
 * with the recorded replies. Loading strips the stamp from each line, splits the rest by the
 * layouts in the request table and stores input and output as raw bytes, so that a live request
 * can be compared byte by byte. Answering goes strictly in order: a request must match the next
 * step, and the first one that does not stops the replay for good. A registry keyed by card name
 * holds the loaded replays and load errors, from which the state of a card is reported. One mutex
 * guards the registry and another guards the progress of a replay.
 */
#include "replay.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string_view>

#include "channel/driver_requests.h"
#include "platform/trace_line.h"

namespace kynsim {

namespace {

using kyn::RequestInput;
using kyn::RequestOutput;

// Reads the parts of one line from left to right; every reader returns false
// when the line does not have what it should.
class LineReader {
public:
    // Keeps a reference, not a copy, so the text must outlive the reader and stay unchanged while
    // it is read.
    explicit LineReader(const std::string& text) : text_(text) {}

    bool AtEnd() const { return at_ == text_.size(); }
    // Moves on only when the whole literal is there; on a mismatch the position stays put.
    // ReadReply and ReadOutput rely on this to try one form and fall back to another.
    bool Take(const char* literal) {
        const size_t length = std::strlen(literal);
        if (text_.compare(at_, length, literal) != 0) return false;
        at_ += length;
        return true;
    }
    // Stops in front of the space and leaves it unread, so the caller has to take it before the
    // next word. An empty word, at the end or at a second space, counts as a failure.
    bool Word(std::string& word) {
        const size_t end = text_.find(' ', at_);
        word = text_.substr(at_, end == std::string::npos ? std::string::npos : end - at_);
        at_ = end == std::string::npos ? text_.size() : end;
        return !word.empty();
    }
    // Numbers as the trace writes them: digits (a "-" first for Signed), no
    // sign or space before them.
    bool Unsigned(uint32_t& value, int base = 10) { return Number(value, base); }
    // from_chars does not accept a "0x" prefix in base 16, so it is taken off first.
    bool Hex(uint32_t& value) { return Take("0x") && Unsigned(value, 16); }
    bool Signed(int32_t& value) { return Number(value, 10); }
    // A quoted text with the decoder's escapes: \" \\ \xHH.
    bool Quoted(std::vector<uint8_t>& bytes) {
        // Bytes are appended to what the vector already holds. An escaped quote is data and does
        // not end the text: a\"b between quotes gives the three bytes a, " and b.
        if (!Take("\"")) return false;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') return true;
            if (c != '\\') {
                bytes.push_back(static_cast<uint8_t>(c));
                continue;
            }
            if (at_ >= text_.size()) return false;
            const char escaped = text_[at_++];
            if (escaped == '"' || escaped == '\\') {
                bytes.push_back(static_cast<uint8_t>(escaped));
            } else if (escaped == 'x' && at_ + 2 <= text_.size()) {
                uint32_t value = 0;
                if (std::sscanf(text_.c_str() + at_, "%2" SCNx32, &value) != 1) return false;
                at_ += 2;
                bytes.push_back(static_cast<uint8_t>(value));
            } else {
                return false;
            }
        }
        // The line ended before the closing quote, so the text is incomplete.
        return false;
    }
    bool Rest(std::string& rest) {
        rest = text_.substr(at_);
        at_ = text_.size();
        return true;
    }

private:
    // from_chars reports a value that does not fit the type as an error, so 4294967296 is refused
    // for a uint32_t instead of wrapping to 0. It accepts a minus sign for signed types only. The
    // position moves on success alone.
    template <typename Integer>
    bool Number(Integer& value, int base) {
        const char* begin = text_.data() + at_;
        const char* end = text_.data() + text_.size();
        const std::from_chars_result read = std::from_chars(begin, end, value, base);
        if (read.ec != std::errc() || read.ptr == begin) return false;
        at_ += static_cast<size_t>(read.ptr - begin);
        return true;
    }

    const std::string& text_;
    size_t at_ = 0;
};

// Stores the word in the machine's own byte order, as it lies in memory, because Matches compares
// these bytes directly with the request's input and Next copies them into its output buffer. On a
// little-endian machine 258 becomes 02 01 00 00.
void AppendWord(std::vector<uint8_t>& bytes, uint32_t word) {
    const auto* raw = reinterpret_cast<const uint8_t*>(&word);
    bytes.insert(bytes.end(), raw, raw + 4);
}

// Rebuilds the input bytes from what the line shows, in the order Matches will compare them. "
// offset 3 count 2" becomes eight bytes, the word 3 followed by the word 2.
bool ReadInput(LineReader& line, RequestInput layout, ReplayStep& step) {
    uint32_t a = 0;
    uint32_t b = 0;
    uint32_t c = 0;
    switch (layout) {
        case RequestInput::None: return true;
        case RequestInput::Text: return line.Take(" ") && line.Quoted(step.input);
        case RequestInput::Mask:
            if (!line.Take(" mask ") || !line.Hex(a)) return false;
            AppendWord(step.input, a);
            return true;
        case RequestInput::Span:
            if (!line.Take(" offset ") || !line.Unsigned(a) || !line.Take(" count ") ||
                !line.Unsigned(b)) {
                return false;
            }
            AppendWord(step.input, a);
            AppendWord(step.input, b);
            return true;
        case RequestInput::SpanAndWords:
            if (!line.Take(" offset ") || !line.Unsigned(a) || !line.Take(" count ") ||
                !line.Unsigned(b) || !line.Take(" value ") || !line.Hex(c)) {
                return false;
            }
            // The line shows a single value, so the step holds twelve bytes. Whatever follows them
            // in a live request is not compared.
            for (uint32_t word : {a, b, c}) AppendWord(step.input, word);
            return true;
        case RequestInput::Bytes:
            // The line gives a length but no content. The length goes into input_length and input
            // stays as it was, which is why Matches has a separate case for this layout.
            return line.Take(" ") && line.Unsigned(step.input_length) && line.Take(" bytes");
    }
    return false;
}

// Twenty signed numbers, ten after "motor" and ten after "encoder", make 80 bytes. Fewer than
// twenty fail the line; anything left over is caught by ReadOutcome.
bool ReadPositions(LineReader& line, std::vector<uint8_t>& output) {
    output.reserve(80);
    for (int i = 0; i < 20; ++i) {
        if (i == 0 && !line.Take(" motor")) return false;
        if (i == 10 && !line.Take(" encoder")) return false;
        int32_t value = 0;
        if (!line.Take(" ") || !line.Signed(value)) return false;
        AppendWord(output, static_cast<uint32_t>(value));
    }
    return true;
}

// A query's reply: "no reply" (the empty text), or the quoted text, which
// the card ended with its terminator unless the line says it did not.
bool ReadReply(LineReader& line, std::vector<uint8_t>& output) {
    if (line.Take(" no reply")) {
        output.push_back(0);
        return true;
    }
    if (!line.Take(" ") || !line.Quoted(output)) return false;
    // The terminator is part of the recorded output, so a reply of five characters gives six
    // bytes, or five when the line marks it as unterminated.
    if (!line.Take(" (unterminated)")) output.push_back(0);
    return true;
}

// The output after " ->"; a line may have none (a failed request).
bool ReadOutput(LineReader& line, RequestOutput layout, ReplayStep& step) {
    // Without an arrow nothing is consumed and the output stays empty. The rest of the line is
    // then for ReadOutcome to accept or refuse.
    if (layout == RequestOutput::None || !line.Take(" ->")) return true;
    uint32_t value = 0;
    switch (layout) {
        case RequestOutput::None: return true;
        case RequestOutput::AcceptedByte:
            // The range check comes before the cast, which would otherwise turn 256 into 0.
            if (!line.Take(" accepted ") || !line.Unsigned(value) || value > 255) return false;
            step.output.push_back(static_cast<uint8_t>(value));
            return true;
        case RequestOutput::Reply: return ReadReply(line, step.output);
        case RequestOutput::VersionText:
            if (!line.Take(" ") || !line.Quoted(step.output)) return false;
            // The version output has a fixed size: a shorter text is filled up with zeros and a
            // longer one is cut.
            step.output.resize(KYN_DRIVER_VERSION_SIZE, 0);
            return true;
        case RequestOutput::PositionBlock: return ReadPositions(line, step.output);
        case RequestOutput::Words:
            while (line.Take(" ")) {
                if (!line.Hex(value)) return false;
                AppendWord(step.output, value);
            }
            return true;
        case RequestOutput::Word:
            if (!line.Take(" ") || !line.Hex(value)) return false;
            AppendWord(step.output, value);
            return true;
        case RequestOutput::AcceptedWord:
            if (!line.Take(" accepted byte ") || !line.Unsigned(value) || value > 255) return false;
            // The line shows one byte here, so one byte is stored, and Next leaves the rest of a
            // larger output buffer untouched.
            step.output.push_back(static_cast<uint8_t>(value));
            return true;
    }
    return false;
}

// What follows the request: nothing, or "  FAILED" and the system's error.
bool ReadOutcome(LineReader& line, ReplayStep& step, int32_t& error) {
    // This is also the check for leftovers: text that neither ReadInput nor ReadOutput consumed
    // and that is not a failure mark makes the whole line invalid.
    if (line.AtEnd()) return true;
    if (!line.Take("  FAILED")) return false;
    step.success = false;
    if (line.AtEnd()) return true;
    uint32_t number = 0;
    std::string rest;
    if (!line.Take(" (error ") || !line.Unsigned(number)) return false;
    error = static_cast<int32_t>(number);
    line.Rest(rest);
    // The wording between the number and the end is not checked, but the closing bracket must be
    // the last character, so a line cut inside the error is refused.
    return !rest.empty() && rest.back() == ')';
}

// The card server refuses an observer's texts, queries and writes itself
// (EPERM): those requests never reached the card, so a replay has no answer
// to give for them.
bool ReachedTheCard(const std::string& device, const ReplayStep& step, int32_t error) {
    constexpr char kObserver[] = ":observe";
    // sizeof counts the terminating zero, so one is subtracted to give the 8 characters of the
    // suffix. The device name must be longer than that, so a bare ":observe" does not count as an
    // observer.
    const size_t suffix = sizeof kObserver - 1;
    const bool observer =
        device.size() > suffix && device.compare(device.size() - suffix, suffix, kObserver) == 0;
    return !(observer && !step.success && error == EPERM);
}

}  // namespace

// Expects the line with its stamp already removed: device, request name, input, output, outcome.
// The three readers share one position and must run in that order. When it returns false the step
// may be partly filled and should be dropped.
bool ReadTraceRequest(const std::string& text, ReplayStep& step) {
    LineReader line(text);
    std::string device;
    std::string name;
    if (!line.Word(device) || !line.Take(" ") || !line.Word(name)) return false;
    const auto* const found =
        std::find_if(kyn::kRequests.begin(), kyn::kRequests.end(),
                     [&](const kyn::RequestInfo& info) { return name == info.name; });
    if (found == kyn::kRequests.end()) return false;
    step.code = found->code;
    // The position in kRequests is kept so that Matches can look up the input layout without
    // searching again.
    step.index = static_cast<size_t>(found - kyn::kRequests.begin());
    step.text = text;
    step.device = std::move(device);
    int32_t error = 0;
    if (!ReadInput(line, found->input, step) || !ReadOutput(line, found->output, step) ||
        !ReadOutcome(line, step, error)) {
        return false;
    }
    step.reached_card = ReachedTheCard(step.device, step, error);
    return true;
}

namespace {

// Takes "[   12.345 ms] " off the front into time_us; false when the line has no stamp.
// Reads digits into value; false for none or more than fit a trace's times.
bool Digits(std::string_view text, size_t& at, uint64_t& value, size_t& count) {
    // Stops after 15 digits, which keeps the value below 10^15, so that StripStamp can multiply it
    // by 1000 without overflow. A sixteenth digit stays unread and makes the caller's check of the
    // following text fail.
    value = 0;
    count = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && count < 15) {
        value = value * 10 + static_cast<uint64_t>(text[at++] - '0');
        ++count;
    }
    return count > 0;
}

// Takes "[   12.345 ms] " off the front of line into time_us, as the trace
// writes it (microseconds as milliseconds with three decimals); false when
// the line has no stamp.
bool StripStamp(std::string_view& line, uint64_t& time_us) {
    if (line.empty() || line[0] != '[') return false;
    size_t at = 1;
    while (at < line.size() && line[at] == ' ') ++at;
    uint64_t whole = 0;
    uint64_t fraction = 0;
    size_t count = 0;
    size_t decimals = 0;
    if (!Digits(line, at, whole, count)) return false;
    if (at < line.size() && line[at] == '.') {
        ++at;
        if (!Digits(line, at, fraction, decimals) || decimals > 3) return false;
    }
    // Scales the decimals up to microseconds: ".5" is read as 5 with one decimal and becomes 500,
    // so "12.5" gives 12500, the same as "12.500".
    for (size_t i = decimals; i < 3; ++i) fraction *= 10;
    if (line.substr(at, 5) != " ms] ") return false;
    time_us = whole * 1000 + fraction;
    line.remove_prefix(at + 5);
    return true;
}

// "pause N ms", which a replay and a compare skip.
bool IsPause(std::string_view text) {
    if (text.substr(0, 6) != "pause ") return false;
    size_t at = 6;
    uint64_t ms = 0;
    size_t count = 0;
    // The text must end right after " ms"; a line with anything more is not a pause and is parsed
    // as a request.
    return Digits(text, at, ms, count) && text.substr(at) == " ms";
}

std::string AtLine(size_t number, const std::string& what) {
    return "trace line " + std::to_string(number) + ": " + what;
}

// The request as its own trace line would show it, without output.
std::string Describe(const RequestView& request) {
    kyn::trace::RequestLine line;
    line.device = "";
    line.code = request.code;
    line.input = request.input;
    line.input_length = request.input_length;
    // The length is reported even for a null pointer, but zero bytes are declared as held, so the
    // two are passed separately.
    line.input_held = request.input == nullptr ? 0 : request.input_length;
    line.output_length = request.output_length;
    line.success = true;
    char text[512];
    kyn::trace::FormatRequestLine(line, text, sizeof text);
    std::string shown = text;
    shown.erase(0, std::min(shown.size(), shown.find("] ") + 3));  // the stamp and empty device
    // Without an output the decoder still shows an empty reply or version.
    if (const kyn::RequestInfo* info = kyn::FindRequest(request.code);
        info != nullptr &&
        (info->output == RequestOutput::Reply || info->output == RequestOutput::VersionText)) {
        // Searches from the end because a text input may itself contain " -> "; the last arrow is
        // the one before the output.
        if (const size_t arrow = shown.rfind(" -> "); arrow != std::string::npos)
            shown.erase(arrow);
    }
    return shown;
}

}  // namespace

// Appends to steps and stops at the first bad line, so after a false return the list may hold the
// steps read before it. The caller should pass an empty list, since the final check looks at the
// whole list.
bool ReadReplayFile(const char* path, std::vector<ReplayStep>& steps, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::string("cannot read the trace file ") + path + ": " + std::strerror(errno);
        return false;
    }
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Requiring a final newline detects a file cut inside its last line, even where the remainder
    // would still parse. It also means that the loop below finds a newline for every line. An
    // empty file passes here and is refused at the end as having no request.
    if (!content.empty() && content.back() != '\n') {
        const size_t lines = static_cast<size_t>(std::count(content.begin(), content.end(), '\n'));
        error = AtLine(lines + 1, "cut short: the file ends inside the line (truncated?)");
        return false;
    }
    const std::string_view all(content);
    std::string text;
    size_t number = 0;
    for (size_t at = 0; at < all.size();) {
        const size_t end = all.find('\n', at);
        std::string_view line = all.substr(at, end - at);
        at = end + 1;
        ++number;
        uint64_t time_us = 0;
        if (!StripStamp(line, time_us)) {
            error = AtLine(number, "not a trace line (no time stamp): " + std::string(line));
            return false;
        }
        // The line number has already been counted, so numbers in messages still agree with the
        // file.
        if (IsPause(line)) continue;
        ReplayStep step;
        step.line = number;
        step.time_us = time_us;
        text.assign(line);
        if (!ReadTraceRequest(text, step)) {
            error = AtLine(number, "not a request the card knows, or cut or corrupted: " + text);
            return false;
        }
        if (step.reached_card) steps.push_back(std::move(step));
    }
    // Also reached when the file has lines but they are all pauses or requests that never reached
    // the card. Next and Matches need at least one step to work from.
    if (steps.empty()) {
        error = std::string("the trace file ") + path + " records no request";
        return false;
    }
    return true;
}

// A plain function for the driver to call; context must point to a Replay that is still alive.
Answer Replay::Respond(void* context, DriverState& /*state*/, const RequestView& request) {
    return static_cast<Replay*>(context)->Next(request);
}

Answer Replay::Next(const RequestView& request) {
    std::lock_guard guard(mutex_);
    // After the first difference every request fails, and the message of that first difference is
    // kept, since Stop is not reached again.
    if (stopped_) return {false, 0};
    if (next_ == steps_.size()) {
        Stop("trace line " + std::to_string(steps_.back().line) +
             " was the last request recorded; then came: " + Describe(request));
        return {false, 0};
    }
    const ReplayStep& step = steps_[next_];
    if (!Matches(step, request)) {
        Stop(AtLine(step.line, "expected: " + step.text + "; came: " + Describe(request)));
        return {false, 0};
    }
    // Moves on only after a match, so a stopped replay still points at the step that was expected.
    ++next_;
    // Copies no more than the caller's buffer takes: a recorded reply of 6 bytes into a buffer of
    // 4 gives 4 bytes and a count of 4. With no buffer the count is 0, while the recorded success
    // is still returned.
    const uint32_t count =
        static_cast<uint32_t>(std::min<size_t>(step.output.size(), request.output_length));
    if (count > 0 && request.output != nullptr)
        std::memcpy(request.output, step.output.data(), count);
    return {step.success, request.output != nullptr ? count : 0};
}

// The request the line names, with the input as far as the line shows it.
bool Replay::Matches(const ReplayStep& step, const RequestView& request) {
    if (request.code != step.code) return false;
    const kyn::RequestInfo& info = kyn::kRequests[step.index];
    const uint8_t* input = request.input;
    switch (info.input) {
        case RequestInput::None: return true;
        case RequestInput::Bytes: return request.input_length == step.input_length;
        case RequestInput::Text: {
            // strnlen stays within input_length, so an input without a terminator is fine. A null
            // input has length 0 and matches only an empty recorded text, in which case std::equal
            // has nothing to read.
            const size_t length = input == nullptr ? 0
                                                   : strnlen(reinterpret_cast<const char*>(input),
                                                             request.input_length);
            return length == step.input.size() &&
                   std::equal(step.input.begin(), step.input.end(), input);
        }
        default:
            // Compares the leading bytes the line could show and lets the input be longer. A
            // recorded span has 8 bytes, so an input of 12 matches if its first 8 are equal, and
            // one of 4 does not.
            return request.input_length >= step.input.size() && input != nullptr &&
                   std::equal(step.input.begin(), step.input.end(), input);
    }
}

// Called by Next with mutex_ already held, so it must not lock it again.
void Replay::Stop(std::string message) {
    stopped_ = true;
    message_ = std::move(message);
}

int32_t Replay::State(std::string& message) const {
    std::lock_guard guard(mutex_);
    // Checked before the end of the list, because a request after the last step stops the replay
    // while next_ equals the number of steps. The other order would report that case as finished.
    if (stopped_) {
        message = "stopped at the first difference: " + message_;
        return KYN_SIM_REPLAY_STOPPED;
    }
    if (next_ == steps_.size()) {
        message = "finished: all " + std::to_string(steps_.size()) + " requests as recorded";
        return KYN_SIM_REPLAY_DONE;
    }
    message = std::to_string(next_) + " of " + std::to_string(steps_.size()) +
              " requests as recorded; next: trace line " + std::to_string(steps_[next_].line);
    return KYN_SIM_REPLAY_RUNNING;
}

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<Replay>, std::less<>> replays;
    std::map<std::string, std::string, std::less<>> load_errors;
};

Registry& Replays() {
    static Registry* registry = new Registry;  // never destroyed: cards outlive exit handlers
    return *registry;
}

}  // namespace

void KeepReplay(const std::string& card, std::shared_ptr<Replay> replay) {
    Registry& registry = Replays();
    std::lock_guard guard(registry.mutex);
    registry.replays[card] = std::move(replay);
    registry.load_errors.erase(card);
}

// An earlier replay stays in the registry, but ReplayState looks at errors first and reports the
// failed load until KeepReplay clears it.
void NoteReplayLoadError(const std::string& card, std::string error) {
    Registry& registry = Replays();
    std::lock_guard guard(registry.mutex);
    registry.load_errors[card] = std::move(error);
}

int32_t ReplayState(const std::string& card, std::string& message) {
    Registry& registry = Replays();
    // The shared pointer is copied under the registry lock and used after it is released. The
    // replay thus stays alive if another thread replaces it meanwhile, and the registry is not
    // blocked while State waits for the replay's own mutex.
    std::shared_ptr<Replay> replay;
    {
        std::lock_guard guard(registry.mutex);
        if (const auto error = registry.load_errors.find(card);
            error != registry.load_errors.end()) {
            message = "not loaded: " + error->second;
            return KYN_SIM_REPLAY_OFF;
        }
        if (const auto found = registry.replays.find(card); found != registry.replays.end())
            replay = found->second;
    }
    if (replay == nullptr) {
        message = "no replay loaded";
        return KYN_SIM_REPLAY_OFF;
    }
    return replay->State(message);
}

}  // namespace kynsim
