// record: sample the axes of a live card into CSV, or into a value change
// dump (VCD) that waveform viewers open.
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "axes.h"
#include "commands.h"
#include "failure.h"
#include "numbers.h"
#include "record_vcd.h"
#include "snapshot.h"
#include "terminal.h"

namespace kynctl {

namespace {

// The parser fills this, and its range checks guard what RunRecord relies on: an interval of at
// least 1 ms and a duration that is not negative.
struct RecordOptions {
    std::string axes_text = "all";
    int32_t interval_ms = 100;
    double seconds = 0;
    std::string output;
    std::string format;  // "csv" or "vcd"; empty: by the output's extension
};

// The length is compared first because the subtraction is unsigned and would wrap for a text
// shorter than the ending. Case matters: run.VCD does not end with .vcd.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// --format, else ".vcd" at the end of the output's name, else CSV.
bool IsVcd(const RecordOptions& o) {
    // An explicit format wins, so run.vcd with --format csv is written as CSV. Standard output,
    // given as -, has no extension and gets CSV unless --format says vcd.
    return o.format.empty() ? EndsWith(o.output, ".vcd") : o.format == "vcd";
}

// time_us, then for each axis L: L_motor,L_encoder,L_velocity,L_done,L_limit,L_slip.
std::string CsvHeader(const std::vector<int>& axes) {
    // The columns and their order must stay in step with CsvRow, which writes the values without
    // naming them.
    std::string header = "time_us";
    for (int index : axes) {
        const char letter = kAxisLetters[static_cast<size_t>(index)];
        for (const char* column : {"motor", "encoder", "velocity", "done", "limit", "slip"}) {
            header += ',';
            header += letter;
            header += '_';
            header += column;
        }
    }
    return header + '\n';
}

// A missing value becomes an empty cell, so the commas around it stay and the later columns do not
// shift.
std::string Cell(const std::optional<int32_t>& value) {
    return value ? std::to_string(*value) : std::string();
}

using Velocities = VcdRecord::Velocities;

// The axes' actual velocity, as the virtual card's own record has it: the motor position's
// change since the sample before, in counts per second. The card reads back only its
// velocity setting, which is not its motion. Empty where it cannot be told: the first
// sample, and next to a position the card did not answer.
class MotionVelocity {
public:
    // Call once for each sample, in time order, because every call replaces the remembered
    // positions and time. A motor going from 1000 to 1050 in 10000 us gives 50 * 1e6 / 10000 =
    // 5000 counts per second.
    Velocities Next(const Snapshot& s) {
        Velocities velocities{};
        const uint64_t elapsed_us = s.time_us - time_us_;
        for (size_t i = 0; i < velocities.size(); ++i) {
            const std::optional<int32_t> motor = s.axes[i].motor;
            // On the first call elapsed_us is measured from zero and means nothing, hence first_.
            // Two samples with the same time would divide by zero, so they give no velocity
            // either.
            if (!first_ && motor && motor_[i] && elapsed_us > 0) {
                // The subtraction is done in double because two int32_t positions can lie further
                // apart than int32_t can hold.
                const double change = static_cast<double>(*motor) - *motor_[i];
                velocities[i] = static_cast<int32_t>(
                    std::llround(change * 1e6 / static_cast<double>(elapsed_us)));
            }
            // An unanswered position is stored as well, as empty. For the readings 100, none, 120
            // both the second and the third sample have no velocity, rather than one taken over
            // the wrong span of time.
            motor_[i] = motor;
        }
        first_ = false;
        time_us_ = s.time_us;
        return velocities;
    }

private:
    // The motor positions of the previous sample; the type is borrowed because it holds one
    // optional integer per axis.
    Velocities motor_{};
    uint64_t time_us_ = 0;
    bool first_ = true;
};

// time_us is counted from the start of the recording, unlike s.time_us, which is the card's clock.
// Readings and velocities are looked up by axis index, so the order of axes sets only the order of
// the columns.
std::string CsvRow(const Snapshot& s, uint64_t time_us, const std::vector<int>& axes,
                   const Velocities& velocities) {
    std::string row = std::to_string(time_us);
    for (int index : axes) {
        const AxisReading& a = s.axes[static_cast<size_t>(index)];
        row += ',' + Cell(a.motor) + ',' + Cell(a.encoder) + ',' +
               Cell(velocities[static_cast<size_t>(index)]) + ',' + (a.done ? '1' : '0') + ',' +
               (a.limit ? '1' : '0') + ',' + (a.slip ? '1' : '0');
    }
    return row + '\n';
}

// Writes either format, since it only takes finished text. It owns a file it opened but only
// borrows standard output, which it never closes. Errors are reported by Write and Close, not by
// the destructor.
class CsvFile {
public:
    explicit CsvFile(const std::string& path) : path_(path) {
        // Mode w empties an existing file at once, before the first sample is read.
        file_ = path == "-" ? stdout : std::fopen(path.c_str(), "w");
        if (file_ == nullptr) throw Failure(kExitFile, path + ": could not be created");
    }
    ~CsvFile() {
        // Does the closing when an exception leaves RunRecord early. After Close the pointer is
        // null and nothing is left to do.
        if (file_ != nullptr && file_ != stdout) std::fclose(file_);
    }
    // A copy would close the same file a second time.
    CsvFile(const CsvFile&) = delete;
    CsvFile& operator=(const CsvFile&) = delete;

    void Write(const std::string& text) {
        // Output is buffered, so a full disk may show up only when Close flushes.
        if (std::fputs(text.c_str(), file_) < 0) throw Failure(kExitFile, path_ + ": write failed");
    }
    void Close() {
        // The pointer is cleared before anything can throw, so the destructor will not close the
        // file again. Close is meant to be called once, with no Write after it.
        std::FILE* file = std::exchange(file_, nullptr);
        bool written = std::fflush(file) == 0;
        // fclose stands to the left of && so that the file is closed even when the flush has
        // failed.
        if (file != stdout) written = std::fclose(file) == 0 && written;
        if (!written) throw Failure(kExitFile, path_ + ": could not be written");
    }

private:
    std::string path_;
    std::FILE* file_ = nullptr;
};

// Writes the header, then takes a sample at each due time until the duration is over or Ctrl-C is
// pressed. A failed reading does not end the recording; it is reported after the file has been
// closed.
void RunRecord(Context& c, const RecordOptions& o, const std::vector<int>& axes) {
    InterruptCatcher catcher;
    const bool vcd = IsVcd(o);
    VcdRecord dump(axes);
    CsvFile csv(o.output);
    // Written ahead of the loop, so --for 0 still leaves a file with its header.
    csv.Write(vcd ? dump.Header() : CsvHeader(axes));
    // A dump shows the sensors and I/O bits too; CSV keeps its columns.
    const SnapshotParts parts{false, vcd, vcd};
    // With -o - the samples themselves go to standard output, where a progress line could end up
    // among them.
    const bool show_progress = c.terminal && o.output != "-";
    // Widened before multiplying: the longest interval, 3600000 ms, is 3600000000 us and does not
    // fit int32_t.
    const uint64_t interval_us = static_cast<uint64_t>(o.interval_ms) * 1000;
    const auto duration_us = static_cast<uint64_t>(std::llround(o.seconds * 1e6));
    const uint64_t start = c.card.Micros();
    Snapshot first_failure;
    MotionVelocity velocity;
    size_t samples = 0;
    // due follows the plan and not the last reading, so one late sample does not delay the rest;
    // late ones follow without a pause until the plan is caught up. The end is exclusive: 5 s at
    // 10 ms gives 500 samples, the last due at 4.99 s.
    for (uint64_t due = 0; due < duration_us && !InterruptCatcher::Interrupted();
         due += interval_us) {
        // The pause takes whole milliseconds and is rounded up so that it does not fall short of
        // the due time: 2500 us left gives (2500 + 999) / 1000 = 3 ms.
        const uint64_t now = c.card.Micros() - start;
        // The library's pause: on a virtual card it goes by the card's clock.
        if (now < due) KynWait(static_cast<uint32_t>((due - now + 999) / 1000));
        // No query (so no query pause in a sample): the velocity is the motion's.
        const Snapshot s = ReadSnapshot(c.card, MaskOf(axes), parts);
        // Once a failed reading is held it is not replaced, so the final message names the first
        // failure.
        if (!first_failure.failure) first_failure = s;
        const Velocities velocities = velocity.Next(s);
        // The time written is that of the reading, not the planned one, so a late sample shows its
        // true time.
        csv.Write(vcd ? dump.Sample(s, s.time_us - start, velocities)
                      : CsvRow(s, s.time_us - start, axes, velocities));
        ++samples;
        if (show_progress) {
            char line[96];
            std::snprintf(line, sizeof line, "recording %.1f of %.1f s, %zu samples",
                          static_cast<double>(due) / 1e6, o.seconds, samples);
            DrawProgressLine(line);
        }
    }
    if (show_progress) EndProgressLine();
    // Closed before the summary and the interrupt message, because both claim that the samples are
    // in the file.
    csv.Close();
    if (o.output != "-")
        std::printf("recorded %zu samples of %s to %s\n", samples, LettersOf(axes).c_str(),
                    o.output.c_str());
    // Tested before the failed reading, so an interrupted recording ends with the interrupt's exit
    // code even if a reading failed too.
    if (InterruptCatcher::Interrupted())
        throw Failure(kExitInterrupted, "record: interrupted; the samples so far are saved");
    Check(first_failure.failure, "record: " + first_failure.failure_what);
}

}  // namespace

void AddRecordCommand(CLI::App& app, Action& chosen) {
    auto o = std::make_shared<RecordOptions>();
    auto* record = app.add_subcommand("record", "Sample positions and flags into a CSV file");
    record->add_option("AXES", o->axes_text, "Axes to record")
        ->check(AxisExpression())
        ->capture_default_str();
    // The lower limit of 1 also keeps the loop in RunRecord moving; with 0 the due time would
    // never advance.
    record->add_option("--interval", o->interval_ms, "Milliseconds between samples")
        ->type_name("MS")
        ->required()
        ->check(CLI::Range(1, 3600000));
    record->add_option("--for", o->seconds, "Seconds to record")
        ->type_name("S")
        ->required()
        ->check(CLI::Range(0.0, 86400.0));
    record->add_option("-o,--output", o->output, "File to write (- for standard output)")
        ->type_name("FILE")
        ->required();
    record
        ->add_option("--format", o->format,
                     "csv or vcd (default: vcd for a FILE ending in .vcd, else csv)")
        ->type_name("FORMAT")
        ->check(CLI::IsMember({"csv", "vcd"}));
    record->footer(
        "Columns: time_us, then for each axis L: L_motor,L_encoder,L_velocity,L_done,L_limit,\n"
        "L_slip. L_velocity is the motion's velocity, from the motor position's change since\n"
        "the sample before (empty in the first). A value the card does not answer is empty.\n"
        "VCD (gtkwave and other waveform viewers): per axis motor, encoder and velocity as\n"
        "32-bit integers, done, limit, slip, home, limit_input_1 and limit_input_2 as wires;\n"
        "io0 to io15 as wires and controller_flags; time in microseconds; unanswered: x.\n\n"
        "Examples:\n"
        "  kynctl --sim record --interval 10 --for 5 -o run.csv\n"
        "  kynctl --sim record X,Y --interval 10 --for 5 -o run.vcd\n"
        "  kynctl --device Kyn0 record X,Y --interval 50 --for 2 -o xy.csv");
    // The axes are parsed here so that the action starts with a ready list; the options are shared
    // with it and not copied.
    record->callback([o, &chosen] {
        const std::vector<int> axes = ParseAxes(o->axes_text);
        chosen = [o, axes](Context& c) { RunRecord(c, *o, axes); };
    });
}

}  // namespace kynctl
