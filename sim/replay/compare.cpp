/*
 * Drives a virtual card with the requests a trace recorded for one device and reports how far the
 * card's answers differ from the recorded ones. CompareTrace reads the trace, picks the device's
 * steps, moves the virtual clock to each step's time and has the card handle it, then classes each
 * answer as exact, within tolerance or outside. Positions and velocities are judged one by one as
 * they come; flags need a second pass once all answers are known, because that pass looks at later
 * answers too. Only then are the totals and the first differences gathered, which the report
 * prints as text or JSON. The last report of each card is kept in a process-wide map behind a
 * mutex.
 */
#include "compare.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>

#include "channel/driver_requests.h"
#include "controller/command_table.h"
#include "driver/simulator.h"
#include "language/parser.h"
#include "platform/trace_line.h"

namespace kynsim {

namespace {

using kyn::RequestInput;
using kyn::RequestOutput;

// What a reply's values are, for the tolerances.
enum class Kind : uint8_t { Exact, Positions, Velocities, Flags };

// One request driven: what the trace recorded and what the card answered,
// both as the trace's decoder reads them back.
struct Driven {
    // Points into the vector of steps that CompareTrace holds, which must outlive this and must
    // not be resized meanwhile.
    const ReplayStep* recorded = nullptr;
    // Drive fills only the code, index, success and output here; time, input and line number have
    // to be taken from recorded.
    ReplayStep card;
    // Groups the request in the report, decides the kind of a query, and tells JudgeFlags which
    // requests ask the same thing.
    std::string key;
    Kind kind = Kind::Exact;
    // Set by ByValue; for flags an Outside is provisional until JudgeFlags has run.
    Match match = Match::Exact;
};

// step.index must be a valid index into kRequests, as it is not checked here.
const kyn::RequestInfo& InfoOf(const ReplayStep& step) { return kyn::kRequests[step.index]; }

// A word that does not lie wholly within the bytes reads as 0, so a short input needs no check by
// the caller: word 1 needs at least 8 bytes.
uint32_t Word(const std::vector<uint8_t>& bytes, size_t index) {
    uint32_t word = 0;
    if (bytes.size() >= (index + 1) * 4) std::memcpy(&word, bytes.data() + index * 4, 4);
    return word;
}

// The mnemonics of a text ("AXMA1000;GDID" -> "MA GD ID"), or "" when it does not parse.
std::string Mnemonics(const std::vector<uint8_t>& input) {
    // The view carries its own length, because the recorded input has no terminator; Drive and
    // InputOf add one.
    const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
    ctrl::Parser parser(text, ctrl::FindCommand);
    ctrl::Step step;
    ctrl::ParseError error;
    std::string names;
    while (!parser.AtEnd()) {
        // One bad step discards the names gathered so far, so a text is never keyed by only its
        // readable beginning.
        if (!parser.Next(step, error)) return {};
        if (step.kind != ctrl::StepKind::Command) continue;
        if (!names.empty()) names += ' ';
        names += step.command->name;
    }
    return names;
}

std::string KeyOf(const ReplayStep& step) {
    const kyn::RequestInfo& info = InfoOf(step);
    std::string name = std::string(info.name).substr(6);  // without "IOCTL_"
    if (info.input != RequestInput::Text) return name;
    const std::string mnemonics = Mnemonics(step.input);
    // The name list is also empty for a text that parses but holds no command, and such a text
    // gets the same label.
    return mnemonics.empty() ? name + " (not parsed)" : mnemonics;
}

Kind KindOf(const ReplayStep& step, const std::string& key) {
    // The values of RequestId double as indices into kRequests, so the step's index can be
    // switched on directly.
    switch (static_cast<kyn::RequestId>(step.index)) {
        case kyn::RequestId::ReadPositions: return Kind::Positions;
        case kyn::RequestId::ReadRegisters: {
            const uint32_t offset = Word(step.input, 0);
            // The range covers ten 4-byte words, and only the offset at which the read starts is
            // looked at. The whole reply is then judged as positions.
            if (offset >= KYN_REG_ABS_ENCODERS && offset < KYN_REG_ABS_ENCODERS + 40)
                return Kind::Positions;
            if (offset == KYN_REG_LIMIT_INPUTS || offset == KYN_REG_HOME_INPUTS) return Kind::Flags;
            return Kind::Exact;
        }
        case kyn::RequestId::GetControllerFlags:
        case kyn::RequestId::GetDoneFlags:
        case kyn::RequestId::GetLimitFlags:
        case kyn::RequestId::GetSlipFlags: return Kind::Flags;
        case kyn::RequestId::SendQuery:
            // The key holds every mnemonic of the text, so this matches a query made of RV alone.
            // A text that combines it with another command has a longer key and must match
            // exactly.
            if (key == "RV") return Kind::Velocities;
            if (key == "QA" || key == "EA") return Kind::Flags;
            return Kind::Exact;
        default: return Kind::Exact;
    }
}

// The input as the library passes it, from what the line shows.
std::vector<uint8_t> InputOf(const ReplayStep& step) {
    std::vector<uint8_t> input = step.input;
    // A trace line shows a text without its terminator, so it is put back here.
    if (InfoOf(step).input == RequestInput::Text) input.push_back(0);
    return input;
}

// The output length the library declares for each layout.
uint32_t OutputLengthOf(const ReplayStep& step) {
    switch (InfoOf(step).output) {
        case RequestOutput::None: return 0;
        case RequestOutput::AcceptedByte: return 1;
        case RequestOutput::Reply: return KYN_REPLY_SIZE;
        case RequestOutput::VersionText: return KYN_DRIVER_VERSION_SIZE;
        case RequestOutput::PositionBlock: return 80;
        // The second input word is the number of words asked for. The cap comes before the
        // multiplication, which would otherwise wrap for huge counts; it limits the buffer to
        // 16384 bytes.
        case RequestOutput::Words: return std::min<uint32_t>(Word(step.input, 1), 4096) * 4;
        case RequestOutput::Word:
        case RequestOutput::AcceptedWord: return 4;
    }
    return 0;
}

// The card's output as the trace's decoder reads a line back: what a line
// shows of each layout (a reply up to its terminator, at most ten register
// words, the version text padded), so that it equals the recorded output
// exactly when the two lines would read the same.
void Normalise(RequestOutput layout, const uint8_t* out, uint32_t written,
               std::vector<uint8_t>& shown) {
    shown.clear();
    const auto take = [&](size_t count) {
        // Never takes more than was written, whatever count a layout asks for.
        shown.assign(out, out + std::min<size_t>(count, written));
    };
    switch (layout) {
        case RequestOutput::None: return;
        case RequestOutput::AcceptedByte:
        // Only the first byte is kept for both layouts, although an AcceptedWord request has a
        // four-byte buffer.
        case RequestOutput::AcceptedWord: take(1); return;
        case RequestOutput::Reply: {
            // An empty reply becomes a single zero byte, whether the card wrote nothing or just a
            // terminator. The length is tested first so that out is not read when nothing was
            // written.
            if (written == 0 || out[0] == 0) {
                shown.push_back(0);
                return;
            }
            const auto* end = static_cast<const uint8_t*>(std::memchr(out, 0, written));
            // The terminator is kept and whatever follows it is dropped: "25000" comes back as six
            // bytes. A reply without a terminator is taken whole.
            take(end != nullptr ? static_cast<size_t>(end - out) + 1 : written);
            return;
        }
        case RequestOutput::VersionText: {
            const auto* end = static_cast<const uint8_t*>(std::memchr(out, 0, written));
            // Here the terminator is left out, and the zeros added next bring the text to its
            // fixed size, so stray bytes behind it cannot cause a difference.
            take(end != nullptr ? static_cast<size_t>(end - out) : written);
            shown.resize(KYN_DRIVER_VERSION_SIZE, 0);
            return;
        }
        // All or nothing: a block shorter than 80 bytes is shown as empty.
        case RequestOutput::PositionBlock: take(written >= 80 ? 80 : 0); return;
        // A read of 16 words gives 40 bytes here, so a difference past the tenth word does not
        // show. Bytes beyond the last whole word are dropped.
        case RequestOutput::Words: take(std::min<size_t>(written / 4, 10) * 4); return;
        case RequestOutput::Word: take(written >= 4 ? 4 : 0); return;
    }
}

// Buffers for the requests driven, kept from one to the next.
struct DriveBuffers {
    std::vector<uint8_t> input;
    std::vector<uint8_t> output;
};

// Runs one recorded request on the card at its time; the card's answer comes
// back in the recorded step's form (answer.output, answer.success).
bool Drive(Simulator& simulator, const std::string& name, const ReplayStep& step,
           DriveBuffers& buffers, ReplayStep& answer) {
    // Builds the same bytes as InputOf, but in the shared buffer, to spare an allocation for each
    // step.
    buffers.input = step.input;
    if (InfoOf(step).input == RequestInput::Text) buffers.input.push_back(0);
    // Clears the whole buffer as well as sizing it, so nothing of the previous answer remains in
    // it.
    buffers.output.assign(OutputLengthOf(step), 0);
    RequestView request;
    request.code = step.code;
    request.index = step.index;
    request.input = buffers.input.empty() ? nullptr : buffers.input.data();
    request.input_length = static_cast<uint32_t>(buffers.input.size());
    request.output = buffers.output.empty() ? nullptr : buffers.output.data();
    request.output_length = static_cast<uint32_t>(buffers.output.size());
    Answer answered;
    const bool found = simulator.WithCard(name.c_str(), [&](Card& card) {
        // The time is read inside the callback, when the card is about to handle the request, and
        // comes from the clock that CompareTrace has just advanced.
        request.now_us = simulator.Clock().NowMicros();
        answered = card.Handle(request);
        return true;
    });
    // The answer is left unfilled in this case; CompareTrace reports it as a missing card and
    // gives up.
    if (!found) return false;
    answer.code = step.code;
    answer.index = step.index;
    answer.success = answered.success;
    Normalise(InfoOf(step).output, buffers.output.data(),
              std::min(answered.bytes_written, request.output_length), answer.output);
    return true;
}

// The card's answer as its trace line would show it, for the report.
std::string CardLine(const ReplayStep& recorded, const ReplayStep& card) {
    // The card was given the recorded input, so both lines show the same request and can differ
    // only in the answer.
    std::vector<uint8_t> input = InputOf(recorded);
    kyn::trace::RequestLine line;
    line.device = recorded.device.c_str();
    line.code = recorded.code;
    line.input = input.empty() ? nullptr : input.data();
    line.input_length = static_cast<uint32_t>(input.size());
    line.input_held = line.input_length;
    line.output = card.output.empty() ? nullptr : card.output.data();
    line.bytes_written = static_cast<uint32_t>(card.output.size());
    line.success = card.success;
    // The first call, without a buffer, only measures the line; the extra byte is for the
    // terminator, and the second call writes the text.
    std::vector<char> text(kyn::trace::FormatRequestLine(line, nullptr, 0) + 1);
    kyn::trace::FormatRequestLine(line, text.data(), text.size());
    std::string shown = text.data();
    shown.erase(0, std::min(shown.size(), shown.find("] ") + 2));
    return shown;
}

bool WordsWithin(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int64_t tolerance) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i * 4 < a.size(); ++i) {
        // Words are read as signed and then widened: -1 and 1 differ by 2 rather than by almost
        // 2^32, and the subtraction cannot overflow.
        const int64_t x = static_cast<int32_t>(Word(a, i));
        const int64_t y = static_cast<int32_t>(Word(b, i));
        if (std::llabs(x - y) > tolerance) return false;
    }
    return true;
}

// The integers of a reply such as "25000" or "25000,1000,...", or false.
bool Numbers(const std::vector<uint8_t>& reply, std::vector<int64_t>& numbers) {
    std::string text(reply.begin(), std::find(reply.begin(), reply.end(), uint8_t{0}));
    if (text.empty()) return false;
    std::istringstream fields(text);
    std::string field;
    while (std::getline(fields, field, ',')) {
        char* end = nullptr;
        const long long value = std::strtoll(field.c_str(), &end, 10);
        // The empty field is tested separately, because strtoll stops at its terminator and it
        // would otherwise pass as 0. Any character left after the digits rejects the whole reply.
        if (field.empty() || *end != '\0') return false;
        numbers.push_back(value);
    }
    return true;
}

bool NumbersWithin(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                   int64_t tolerance) {
    std::vector<int64_t> x;
    std::vector<int64_t> y;
    // Replies that are not plain lists of integers, or that have different numbers of fields, are
    // never within tolerance. With a tolerance of 1, "1000,5" and "1001,5" agree.
    if (!Numbers(a, x) || !Numbers(b, y) || x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i)
        if (std::llabs(x[i] - y[i]) > tolerance) return false;
    return true;
}

bool SameAnswer(const ReplayStep& a, const ReplayStep& b) {
    // The output of a failed request is not compared: two failures with the same code are the same
    // answer.
    return a.success == b.success && a.code == b.code && (!a.success || a.output == b.output);
}

// Exact, or within the tolerances of positions and velocities; flags are
// judged afterwards, when the card's answers around them are known.
Match ByValue(const Driven& driven, const KynSimCompareOptions& options) {
    const ReplayStep& recorded = *driven.recorded;
    if (SameAnswer(recorded, driven.card)) return Match::Exact;
    // No tolerance excuses success against failure. Past this test both requests succeeded and
    // only their outputs differ, since two failures with the same code have already counted as
    // exact.
    if (recorded.success != driven.card.success || recorded.code != driven.card.code)
        return Match::Outside;
    switch (driven.kind) {
        case Kind::Positions:
            return WordsWithin(recorded.output, driven.card.output, options.position_tolerance)
                       ? Match::Within
                       : Match::Outside;
        case Kind::Velocities:
            return NumbersWithin(recorded.output, driven.card.output, options.velocity_tolerance)
                       ? Match::Within
                       : Match::Outside;
        case Kind::Flags:
        case Kind::Exact: return Match::Outside;
    }
    return Match::Outside;
}

// A flag reply that differs is within tolerance when the card gave the
// recorded answer to the same request no more than flag_window_ms away: the
// flag changed on the card a little earlier or later than on the machine.
void JudgeFlags(std::vector<Driven>& driven, const KynSimCompareOptions& options) {
    // Widened to 64 bits before the multiplication so that a long window does not wrap; 10 ms
    // becomes 10000 us.
    const uint64_t window_us = uint64_t{static_cast<uint32_t>(options.flag_window_ms)} * 1000;
    for (size_t i = 0; i < driven.size(); ++i) {
        Driven& flag = driven[i];
        if (flag.kind != Kind::Flags || flag.match == Match::Exact) continue;
        const ReplayStep& recorded = *flag.recorded;
        const auto near_enough = [&](size_t j) {
            // The times are unsigned, so the smaller is always taken from the larger. Both come
            // from the trace, as the card's steps carry no time of their own.
            const uint64_t a = driven[j].recorded->time_us;
            return (a > recorded.time_us ? a - recorded.time_us : recorded.time_us - a) <=
                   window_us;
        };
        // Key and input must both match: the same query for another axis has the same key but
        // proves nothing about this flag.
        const auto gave_recorded = [&](size_t j) {
            return driven[j].key == flag.key && driven[j].recorded->input == recorded.input &&
                   SameAnswer(recorded, driven[j].card);
        };
        bool seen = false;
        // Searches backwards from the step before i and stops at the first one outside the window.
        // If the trace has a flag set at 5.000 s and the card first answers so at 5.004 s, the
        // forward search below finds it within a 10 ms window.
        for (size_t j = i; !seen && j-- > 0 && near_enough(j);) seen = gave_recorded(j);
        for (size_t j = i + 1; !seen && j < driven.size() && near_enough(j); ++j)
            seen = gave_recorded(j);
        if (seen) flag.match = Match::Within;
    }
}

Difference DifferenceOf(const Driven& driven) {
    // Formatting the card's line is costly next to a comparison, so Summarise asks for it at most
    // twice, for the first difference and the first divergence.
    return {driven.recorded->line, driven.key, driven.recorded->text,
            CardLine(*driven.recorded, driven.card), driven.match};
}

void Tally(RequestTally& tally, Match match) {
    // One of the three counters below rises with this one, so they add up to the number of
    // requests.
    ++tally.requests;
    if (match == Match::Exact) ++tally.exact;
    if (match == Match::Within) ++tally.within;
    if (match == Match::Outside) ++tally.outside;
}

void Summarise(const std::vector<Driven>& driven, CompareReport& report) {
    // Must run after JudgeFlags, or flags that were merely early or late would be counted as
    // outside. The order is that of the trace, which makes the first hit the earliest line.
    for (const Driven& one : driven) {
        Tally(report.total, one.match);
        Tally(report.by_request[one.key], one.match);
        if (one.match != Match::Exact && !report.has_difference) {
            report.has_difference = true;
            report.first_difference = DifferenceOf(one);
        }
        // A divergence is a difference outside tolerance. It may be a later line than the first
        // difference, which can be within tolerance, or the same one.
        if (one.match == Match::Outside && !report.has_divergence) {
            report.has_divergence = true;
            report.first_divergence = DifferenceOf(one);
        }
    }
    // This is the time the trace spans, not the time the comparison took.
    if (!driven.empty())
        report.duration_us = driven.back().recorded->time_us - driven.front().recorded->time_us;
}

bool OfDevice(const ReplayStep& step, const std::string& device) {
    // Lines recorded under the device's name with ":observe" added count as the same device's.
    return step.device == device || step.device == device + ":observe";
}

// The steps of the device, or why there are none to drive.
std::vector<const ReplayStep*> StepsOf(const std::vector<ReplayStep>& steps,
                                       const std::string& device, std::string& error) {
    std::vector<const ReplayStep*> chosen;
    std::set<std::string> devices;
    for (const ReplayStep& step : steps) {
        // Gathered before the filter, so that the error below can name every device in the trace,
        // each once and in sorted order.
        devices.insert(step.device);
        if (!OfDevice(step, device)) continue;
        // Tested after the device filter, so another device's bulk block does not stop the
        // comparison. One of this device's rejects the whole trace, since skipping it would leave
        // the card in a different state from the machine's.
        if (static_cast<kyn::RequestId>(step.index) == kyn::RequestId::SendBulkBlock) {
            error = "trace line " + std::to_string(step.line) +
                    ": a bulk block, of which a trace records the length only, not the bytes, "
                    "so it cannot drive a card";
            return {};
        }
        // The pointers refer to the caller's vector, which has to stay alive and unchanged while
        // they are used.
        chosen.push_back(&step);
    }
    if (chosen.empty()) {
        error = "the trace records no request of the device " + device + " (it names:";
        for (const std::string& name : devices) error += " " + name;
        error += ")";
    }
    // An empty result always comes with error set, so the caller need only test for emptiness.
    return chosen;
}

std::string Escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", unsigned{byte});
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

const char* MatchName(Match match) {
    switch (match) {
        case Match::Exact: return "exact";
        case Match::Within: return "within tolerance";
        case Match::Outside: return "outside tolerance";
    }
    return "";
}

std::string JsonDifference(bool present, const Difference& difference) {
    // The consumer gets a JSON null rather than an object with empty fields.
    if (!present) return "null";
    std::ostringstream out;
    out << "{\"line\": " << difference.line << ", \"request\": \"" << Escaped(difference.request)
        << "\", \"recorded\": \"" << Escaped(difference.recorded) << "\", \"card\": \""
        << Escaped(difference.card)
        << "\", \"within_tolerance\": " << (difference.match == Match::Within ? "true" : "false")
        << "}";
    return out.str();
}

std::string TextDifference(const char* what, bool present, const Difference& difference) {
    if (!present) return std::string(what) + ": none\n";
    std::ostringstream out;
    out << what << ": trace line " << difference.line << " (" << difference.request << ", "
        << MatchName(difference.match) << ")\n"
        << "  recorded: " << difference.recorded << "\n"
        << "  card:     " << difference.card << "\n";
    return out.str();
}

std::mutex& ReportsLock() {
    static auto* lock = new std::mutex;  // never destroyed, as the cards are not
    return *lock;
}

// The caller must hold ReportsLock for as long as it uses the reference. Like the mutex, the map
// is never destroyed, so it stays usable while the process shuts down.
std::map<std::string, CompareReport>& Reports() {
    static auto* reports = new std::map<std::string, CompareReport>;
    return *reports;
}

}  // namespace

KynSimCompareOptions DefaultCompareOptions() noexcept {
    KynSimCompareOptions options{};
    // Null makes CompareTrace look for a device with the same name as the card.
    options.device = nullptr;
    options.position_tolerance = 1;
    options.velocity_tolerance = 1;
    options.flag_window_ms = 10;
    return options;
}

CompareReport CompareTrace(Simulator& simulator, const std::string& name, const std::string& path,
                           const KynSimCompareOptions& options) {
    CompareReport report;
    report.trace = path;
    report.card = name;
    report.device = options.device != nullptr && *options.device != '\0' ? options.device : name;
    report.options = options;
    // The name has been copied into report.device; the caller's pointer is dropped because the
    // report may outlive the string behind it.
    report.options.device = nullptr;
    std::vector<ReplayStep> steps;
    if (!ReadReplayFile(path.c_str(), steps, report.error)) return report;
    const std::vector<const ReplayStep*> chosen = StepsOf(steps, report.device, report.error);
    if (chosen.empty()) return report;

    kynsim::Clock& clock = simulator.Clock();
    // Switched before the time is read, so that start is on the virtual clock. It is not switched
    // back here, so the clock is still virtual on return.
    clock.UseVirtual(true);
    const uint64_t start = clock.NowMicros();
    // Trace times are counted from the first chosen step. With start at 1000 us and a first stamp
    // of 5000000, a step stamped 5250000 runs at 251000 on the card.
    const uint64_t first = chosen.front()->time_us;
    std::vector<Driven> driven(chosen.size());
    DriveBuffers buffers;
    for (size_t i = 0; i < chosen.size(); ++i) {
        const ReplayStep& step = *chosen[i];
        // Card time follows the trace's; a line stamped before the one above
        // it (threads writing in turn) runs at once.
        clock.AdvanceVirtualTo(start + (step.time_us > first ? step.time_us - first : 0));
        Driven& one = driven[i];
        one.recorded = &step;
        if (!Drive(simulator, name, step, buffers, one.card)) {
            report.error = "no virtual card " + name;
            // The answers so far are discarded: a report with an error has no totals.
            return report;
        }
        one.key = KeyOf(step);
        // The order matters: the kind of a query depends on its key, and ByValue depends on the
        // kind and on the card's answer.
        one.kind = KindOf(step, one.key);
        one.match = ByValue(one, options);
    }
    JudgeFlags(driven, options);
    Summarise(driven, report);
    return report;
}

std::string CompareReport::Text() const {
    std::ostringstream out;
    out << "compare: " << trace << " on card " << card << " (the trace's device " << device
        << ")\n";
    // With an error the counts were never filled, so printing stops before them.
    if (!error.empty()) {
        out << "cannot compare: " << error << "\n";
        return out.str();
    }
    out << "tolerances: positions +-" << options.position_tolerance << " counts, velocities +-"
        << options.velocity_tolerance << " counts/s, flags +-" << options.flag_window_ms << " ms\n";
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.3f", static_cast<double>(duration_us) / 1e6);
    out << "requests: " << total.requests << " over " << duration << " s of the trace\n"
        << "  exact:             " << total.exact << "\n"
        << "  within tolerance:  " << total.within << "\n"
        << "  outside tolerance: " << total.outside << "\n";
    out << TextDifference("first difference", has_difference, first_difference);
    out << TextDifference("first divergence", has_divergence, first_divergence);
    out << "by request:\n";
    char row[160];
    std::snprintf(row, sizeof row, "  %-24s %9s %9s %9s %9s\n", "request", "requests", "exact",
                  "within", "outside");
    out << row;
    for (const auto& [key, tally] : by_request) {
        std::snprintf(row, sizeof row,
                      "  %-24s %9" PRIu64 " %9" PRIu64 " %9" PRIu64 " %9" PRIu64 "\n", key.c_str(),
                      tally.requests, tally.exact, tally.within, tally.outside);
        out << row;
    }
    // Only replies outside tolerance spoil the result; those within it show up in the counts
    // alone.
    out << (total.outside == 0
                ? "result: every reply within tolerance\n"
                : "result: " + std::to_string(total.outside) + " replies outside tolerance\n");
    return out.str();
}

std::string CompareReport::Json() const {
    std::ostringstream out;
    out << "{\"trace\": \"" << Escaped(trace) << "\", \"card\": \"" << Escaped(card)
        << "\", \"device\": \"" << Escaped(device) << "\", ";
    // An object with an error ends here and has no counts, so a reader has to check "error" before
    // looking for them.
    if (!error.empty()) {
        out << "\"error\": \"" << Escaped(error) << "\"}\n";
        return out.str();
    }
    out << "\"error\": null, \"tolerances\": {\"position_counts\": " << options.position_tolerance
        << ", \"velocity_counts\": " << options.velocity_tolerance
        << ", \"flag_window_ms\": " << options.flag_window_ms
        << "}, \"requests\": " << total.requests << ", \"exact\": " << total.exact
        << ", \"within_tolerance\": " << total.within
        << ", \"outside_tolerance\": " << total.outside << ", \"duration_us\": " << duration_us
        << ", \"first_difference\": " << JsonDifference(has_difference, first_difference)
        << ", \"first_divergence\": " << JsonDifference(has_divergence, first_divergence)
        << ", \"by_request\": [";
    // Empty before the first entry and a comma afterwards, so the array is valid with no entry,
    // one or many.
    const char* separator = "";
    for (const auto& [key, tally] : by_request) {
        out << separator << "{\"request\": \"" << Escaped(key)
            << "\", \"requests\": " << tally.requests << ", \"exact\": " << tally.exact
            << ", \"within_tolerance\": " << tally.within
            << ", \"outside_tolerance\": " << tally.outside << "}";
        separator = ", ";
    }
    out << "]}\n";
    return out.str();
}

void KeepCompareReport(const std::string& card, CompareReport report) {
    std::lock_guard guard(ReportsLock());
    // Replaces any earlier report of the same card.
    Reports()[card] = std::move(report);
}

bool LastCompareReport(const std::string& card, CompareReport& report) {
    std::lock_guard guard(ReportsLock());
    const auto found = Reports().find(card);
    if (found == Reports().end()) return false;
    // Copied while the lock is held, so a later KeepCompareReport cannot change what the caller
    // reads. If the card has no report, the caller's object is left as it was.
    report = found->second;
    return true;
}

}  // namespace kynsim
