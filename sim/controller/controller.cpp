#include "controller.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "command_table.h"
#include "kynsim.h"

namespace kynsim::ctrl {

namespace {

constexpr uint32_t kStopConfirmed = 0x20000;
constexpr uint32_t kResetDone = 4;
constexpr uint32_t kControlStop = 2;
constexpr uint32_t kControlReset = 4;

// A position as the card's 32-bit counter shows it: the nearest count,
// wrapping like a hardware counter past the ends.
int32_t Counts(double position) noexcept {
    const double bounded = std::clamp(position, -4.0e18, 4.0e18);
    const auto wide = static_cast<uint64_t>(std::llround(bounded));
    return static_cast<int32_t>(static_cast<uint32_t>(wide & 0xFFFFFFFFu));
}

uint32_t ReadWord(std::span<uint8_t> memory, uint32_t offset) noexcept {
    uint32_t word = 0;
    if (size_t{offset} + 4 <= memory.size()) std::memcpy(&word, memory.data() + offset, 4);
    return word;
}

void WriteWord(std::span<uint8_t> memory, uint32_t offset, uint32_t word) noexcept {
    if (size_t{offset} + 4 <= memory.size()) std::memcpy(memory.data() + offset, &word, 4);
}

// What the log shows of a text: printable, at most 60 characters.
std::string Printable(std::string_view text) {
    std::string shown;
    for (const char c : text.substr(0, 60)) {
        shown += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    if (text.size() > 60) shown += "...";
    return shown;
}

}  // namespace

// ---- replies

void Reply::Append(std::string_view text) noexcept {
    const size_t room = kReplyCapacity - 1 - length_;
    const size_t count = std::min(room, text.size());
    if (count > 0) std::memcpy(text_.data() + length_, text.data(), count);
    length_ += count;
}

void Reply::AppendNumber(int64_t value) noexcept {
    char digits[24]{};
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    Append({digits, static_cast<size_t>(written.ptr - digits)});
}

void Reply::AppendHex(uint64_t value) noexcept {
    char digits[24]{};
    const auto written = std::to_chars(digits, digits + sizeof digits, value, 16);
    for (char* c = digits; c < written.ptr; ++c) {
        if (*c >= 'a') *c = static_cast<char>(*c - 'a' + 'A');
    }
    Append({digits, static_cast<size_t>(written.ptr - digits)});
}

// ---- the driver's side

namespace {

// What a controller reads until a card describes it.
const world::CardDescription& Undescribed() noexcept {
    static const world::CardDescription kCard = world::DefaultCard();
    return kCard;
}

}  // namespace

Controller::Controller(DriverView view) : view_(view), description_(&Undescribed()) {
    // The block may hold what an earlier controller of the card wrote: compare it once.
    if (view_.position_writes != nullptr) position_writes_seen_ = *view_.position_writes - 1;
    AdoptPresets(0);
    UpdateValues();
}

size_t Controller::Command(std::string_view text, uint64_t now_us) {
    const double t = Seconds(now_us);
    Advance(t);
    if (text.starts_with(";#")) return BufferText(text, t);
    if (bulk_selected_) {
        if (!bulk_.AddText(text)) {
            Refuse(t, text, 0, "the bulk buffer has no room for the text", kBulkOverflow);
            return 0;
        }
        RunBulk(t);
        RecomputeNextRest();
        UpdateValues();
        return text.size();
    }
    size_t fault = 0;
    if (!Check(text, false, t, kTextRefused, fault)) return fault;
    Run(text, Stream::Ordinary, t, nullptr);
    return text.size();
}

std::string_view Controller::Query(std::string_view text, uint64_t now_us) {
    const double t = Seconds(now_us);
    Advance(t);
    size_t fault = 0;
    if (!Check(text, true, t, kQueryRefused, fault)) return {};
    reply_.Clear();
    Run(text, Stream::Ordinary, t, &reply_);
    return reply_.Text();
}

size_t Controller::BulkBlock(std::string_view block, uint64_t now_us) {
    const double t = Seconds(now_us);
    Advance(t);
    if (!bulk_.AddBlock(block)) {
        Refuse(t, block, 0, "the bulk buffer has no room for the block", kBulkOverflow);
        return 0;
    }
    RunBulk(t);
    RecomputeNextRest();
    UpdateValues();
    return block.size();
}

void Controller::RegisterWritten(uint32_t offset, uint32_t bytes, uint64_t now_us) {
    const double t = Seconds(now_us);
    Advance(t);
    const uint64_t end = uint64_t{offset} + bytes;
    if (offset > KYN_REG_CONTROL || end < KYN_REG_CONTROL + 4) return;
    const uint32_t code = ReadWord(view_.memory, KYN_REG_CONTROL);
    if (code == kControlStop) Kill(t);
    if (code == kControlReset) ResetCard(t);
}

void Controller::ReadRegisters(uint64_t now_us) {
    const double t = Seconds(now_us);
    Advance(t);
    if (!eager_) WriteWorldRegisters(t);
}

void Controller::Refresh(uint64_t now_us) {
    const double t = Seconds(now_us);
    Advance(t);
    WritePositions(t);
}

void Controller::RefreshPolledSlow(uint64_t now_us) {
    if (eager_) {
        Refresh(now_us);
        return;
    }
    WritePositions(Seconds(now_us));
}

// ---- time

// Nothing is computed for an instant before the next rest or world event,
// beyond the slip of axes that can slip: both events are kept until something
// changes them (RecomputeNextRest marks every change of plan or setting).
void Controller::Advance(double t) {
    AdoptPresets(t);
    if (world_changed_ || eager_) RecomputeNextEvent(world_from_);
    for (;;) {
        const double next = std::min(next_rest_, next_event_);
        if (next > t) break;
        RecordUntil(next);  // samples before an event see the motion before it
        // The axes whose motion may have changed: those that came to rest, unless an event
        // or the bulk program changed others (a text marks them all).
        uint32_t moved = kAllAxesMask;
        if (next_event_ <= next_rest_) {
            ApplyWorldEvent(next);
        } else {
            CheckSlip(next);
            moved = SettleAt(next);
            RunBulk(next);
        }
        FindNextRest();
        RecomputeNextEvent(next, moved);
    }
    RecordUntil(t);
    CheckSlip(t);
    if (eager_) WriteWorldRegisters(t);
    world_from_ = std::max(world_from_, t);
}

// The event found holds until something changes: an axis' own motion (its revision), a
// setting, a preset or the description (every axis). An axis that still runs against the
// way its plan ends up going is the exception: where it meets its switches once it has
// turned depends on when it is asked, so it is asked again at every request until it has
// turned (and once turned, a plan never turns back).
// Only the axes in moved (and those marked to be found again) can have changed; the others
// keep their event and their place among the axes watched for slip.
void Controller::RecomputeNextEvent(double from, uint32_t moved) noexcept {
    const uint32_t looked_at = eager_ ? kAllAxesMask : moved | recompute_;
    uint32_t turning = 0;
    slip_watched_ &= ~looked_at;
    for (uint32_t left = looked_at; left != 0; left &= left - 1) {
        const int i = std::countr_zero(left);
        const uint32_t bit = 1u << i;
        const Axis& axis = AxisAt(i);
        const auto slot = static_cast<size_t>(i);
        if (axis.settings.slip_detection && !CannotSlip(i, from)) slip_watched_ |= bit;
        if (eager_ || (recompute_ & bit) != 0 || axis.Revision() != revisions_[slot]) {
            revisions_[slot] = axis.Revision();
            // An axis at rest has no event: the world changes only what moves.
            events_[slot] =
                axis.InMotion(from) ? NextWorldEvent(axis, WiringOf(i), from) : WorldEvent{};
            if (axis.InMotion(from) && axis.StateAt(from).velocity * axis.Direction() < 0)
                turning |= bit;
        }
    }
    next_event_ = kForever;
    for (const WorldEvent& event : events_) next_event_ = std::min(next_event_, event.time);
    recompute_ = turning;
    world_changed_ = turning != 0;
    quiet_until_ = world_changed_ || eager_ ? -kForever : std::min(next_rest_, next_event_);
}

// A limit stops the axis and raises its limit flag; the edge or index that homing looks for
// makes it brake and come back; a switch left behind ends backing off; an encoder astray
// raises the slip flag at that instant. One event at a time, the first axis's that is due:
// a limit on a linear move changes other axes too, so the caller finds the rest anew.
void Controller::ApplyWorldEvent(double t) {
    for (int i = 0; i < kAxisCount; ++i) {
        const WorldEvent event = events_[static_cast<size_t>(i)];
        if (event.time > t) continue;
        switch (event.kind) {
            case WorldEventKind::Limit: ApplyLimit(i, event, t); break;
            case WorldEventKind::Home: StartHomeReturn(i, event.position, t); break;
            case WorldEventKind::BackedOff: StartHomeSearch(i, t); break;
            case WorldEventKind::Slip: view_.flags[KYN_SIM_SLIP_FLAGS] |= 1u << i; break;
            case WorldEventKind::None: break;
        }
        recompute_ |= 1u << i;
        break;
    }
    world_from_ = t;
}

// A lone axis stops dead at the switch. An axis of a linear move brakes with the whole
// path, so that the move stays on its line; it comes to rest past the switch by its share
// of the path's stopping distance. A move or homing cut short reports no done.
void Controller::ApplyLimit(int index, const WorldEvent& event, double t) {
    Axis& axis = AxisAt(index);
    view_.flags[KYN_SIM_LIMIT_FLAGS] |= 1u << index;
    const bool reports = axis.Kind() != MotionKind::Jog && axis.Kind() != MotionKind::Stop;
    if (reports) {
        Note(t, index, axis.MotionText(),
             event.forward ? "stopped by the forward limit before its end; no done flag"
                           : "stopped by the reverse limit before its end; no done flag",
             kMotionCutShort);
    }
    if (axis.path.axes != 0 && t >= axis.path.start) {
        StopPath(axis.path.axes, t, MotionKind::LimitStop);
        return;
    }
    // Not on its path yet: the others stop where they are, before they set off on it.
    if (axis.path.axes != 0) StopPath(axis.path.axes, t, MotionKind::Stop, 1u << index);
    axis.path.axes = 0;
    axis.Halt(t);
    axis.cut_short = true;
}

double Controller::EncoderAt(int index, double t) const noexcept {
    // A noisy encoder reads off by its noise; the servo and homing go by the true count.
    return ctrl::EncoderAt(AxisAt(index), WiringOf(index), t) +
           description_->faults.EncoderNoise(index, t);
}

double Controller::ExpectedEncoderAt(int index, double t) const noexcept {
    const Axis& axis = AxisAt(index);
    return axis.StateAt(t).position * ExpectedCountsPerStep(axis.settings) + axis.encoder_offset;
}

// With slip detection on, an encoder that strays from where the card expects it by more
// than the slip tolerance raises the axis' slip flag.
// An axis whose flag is up already, an axis at rest that was checked since it came to rest
// and hold no longer corrects, and one whose encoder counts per step are the ones the card
// expects (the two positions are then the same number) give what they gave before, and are
// not evaluated.
void Controller::CheckSlip(double t) noexcept {
    const uint32_t checked =
        eager_ ? kAllAxesMask : slip_watched_ & ~(view_.flags[KYN_SIM_SLIP_FLAGS] | slip_settled_);
    if (checked == 0) return;
    for (int i = 0; i < kAxisCount; ++i) {
        const Axis& axis = AxisAt(i);
        const AxisSettings& s = axis.settings;
        const uint32_t bit = 1u << i;
        if (!s.slip_detection || (checked & bit) == 0) continue;
        // A noisy encoder reads anew at every instant, at rest and at the expected ratio too.
        const bool noisy = description_->faults.axes[static_cast<size_t>(i)].encoder_noise != 0;
        // At rest and within the tolerance, an axis stays within it; one astray raises its
        // flag again at every check once the flag was cleared.
        const bool at_rest = axis.Settled() && t >= axis.Correction().EndTime() && !noisy;
        if (!eager_ && !noisy && s.slip_tolerance >= 0 &&
            EncoderCountsPerStep(WiringOf(i)) == ExpectedCountsPerStep(s) &&
            axis.CorrectionAt(t) == 0) {
            if (at_rest) slip_settled_ |= bit;
            continue;
        }
        const double deviation =
            EncoderDeviation(axis, WiringOf(i), t) + description_->faults.EncoderNoise(i, t);
        if (std::abs(deviation) > s.slip_tolerance) {
            view_.flags[KYN_SIM_SLIP_FLAGS] |= bit;
        } else if (at_rest) {
            slip_settled_ |= bit;
        }
    }
}

// An axis whose encoder reads as the card expects it, without noise, and whose hold has no
// steps now nor will make any before its motion next changes: its deviation is 0 throughout.
bool Controller::CannotSlip(int index, double from) const noexcept {
    const Axis& axis = AxisAt(index);
    const AxisSettings& s = axis.settings;
    return description_->faults.axes[static_cast<size_t>(index)].encoder_noise == 0 &&
           s.slip_tolerance >= 0 && axis.Correction().EndTime() <= from &&
           axis.Correction().EndPosition() == 0 &&
           EncoderCountsPerStep(WiringOf(index)) == ExpectedCountsPerStep(s);
}

// The limit and home input registers from the switches, and the absolute encoders.
void Controller::WriteWorldRegisters(double t) noexcept {
    uint32_t limits = 0;
    uint32_t homes = 0;
    for (int i = 0; i < kAxisCount; ++i) {
        const world::AxisDescription& wiring = description_->axes[static_cast<size_t>(i)];
        const Axis& axis = AxisAt(i);
        const double machine = axis.MachineAt(t);
        const SwitchLevels on = switch_watch_.Read(i, axis, wiring, description_->faults, t);
        // An input reads high when its switch is active, unless the inputs are active low.
        const bool high = axis.settings.limits_active_high;
        const uint32_t first = (on.forward_limit == high) ? 1u : 0u;
        const uint32_t second = (on.reverse_limit == high) ? 1u : 0u;
        // X to S in bits 0-7 and 8-15, W and K in bits 16-17 and 24-25.
        const int low_bit = i < 8 ? i : 16 + (i - 8);
        limits |= first << low_bit | second << (low_bit + 8);
        // A closed home switch pulls its input low.
        if (!on.home) homes |= 1u << i;
        // The absolute encoder reads the machine, whatever the counters were preset to.
        const double absolute = std::round(machine * EncoderCountsPerStep(wiring) +
                                           description_->faults.EncoderNoise(i, t)) +
                                wiring.absolute_offset;
        WriteWord(view_.memory, KYN_REG_ABS_ENCODERS + 4 * static_cast<uint32_t>(i),
                  static_cast<uint32_t>(
                      static_cast<int32_t>(std::clamp(absolute, -2147483648.0, 2147483647.0))));
    }
    WriteWord(view_.memory, KYN_REG_LIMIT_INPUTS, limits);
    WriteWord(view_.memory, KYN_REG_HOME_INPUTS, homes);
}

// Takes every sample due up to t, each at its own instant.
void Controller::RecordUntil(double t) {
    if (recorder_ == nullptr || !recorder_->On()) return;
    const auto until_us = static_cast<uint64_t>(std::llround(t * 1e6));
    while (recorder_->On() && recorder_->NextDue() <= until_us) {
        KynSimSample sample{};
        sample.time_us = recorder_->NextDue();
        SampleAt(static_cast<double>(sample.time_us) / 1e6, sample);
        recorder_->Add(sample);
    }
}

void Controller::SampleAt(double t, KynSimSample& sample) const noexcept {
    for (int i = 0; i < kAxisCount; ++i) {
        const Axis& axis = AxisAt(i);
        const MotionState state = axis.StateAt(t);
        sample.motor[i] = Counts(state.position);
        sample.encoder[i] = Counts(EncoderAt(i, t));
        sample.velocity[i] = Counts(state.velocity);
    }
    sample.done = view_.flags[KYN_SIM_DONE_FLAGS];
    sample.limit = view_.flags[KYN_SIM_LIMIT_FLAGS];
    sample.slip = view_.flags[KYN_SIM_SLIP_FLAGS];
}

// Motion that ran to its end: a move on its target, a stop, homing back on its edge (where
// the preset applies). Only that sets an armed done flag; then hold takes over.
uint32_t Controller::SettleAt(double t) {
    uint32_t settled = 0;
    for (int i = 0; i < kAxisCount; ++i) {
        Axis& axis = AxisAt(i);
        if (axis.Settled() || axis.RestTime() > t) continue;
        settled |= 1u << i;
        const bool homed = axis.Kind() == MotionKind::HomeReturn;
        axis.Settle();
        axis.path.axes = 0;
        if (homed) axis.Preset(t, axis.home_position);
        if (axis.notify_on_rest) {
            axis.notify_on_rest = false;
            view_.flags[KYN_SIM_DONE_FLAGS] |= 1u << i;
        }
        CheckHold(i, t);
    }
    return settled;
}

void Controller::RecomputeNextRest() noexcept {
    MarkChanged();
    FindNextRest();
}

// After motion changed through the axes' own methods only: their events are found again
// by revision.
void Controller::FindNextRest() noexcept {
    positions_changing_ = true;
    MarkMoved();
    next_rest_ = kForever;
    for (const Axis& axis : axes_)
        if (!axis.Settled()) next_rest_ = std::min(next_rest_, axis.RestTime());
}

// A test or a hook that writes the position block presets the axes to it.
void Controller::AdoptPresets(double t) noexcept {
    const bool as_written = PositionsAsWritten();
    if (view_.position_writes != nullptr) position_writes_seen_ = *view_.position_writes;
    if (as_written) return;
    for (int i = 0; i < kAxisCount; ++i) {
        const auto motor = static_cast<size_t>(i);
        const auto encoder = motor + kAxisCount;
        Axis& axis = AxisAt(i);
        if (view_.positions[motor] != written_[motor]) {
            axis.Preset(t, view_.positions[motor]);
            written_[motor] = view_.positions[motor];
            positions_changing_ = true;
            MarkChanged();
        }
        if (view_.positions[encoder] != written_[encoder]) {
            axis.encoder_offset += view_.positions[encoder] - ctrl::EncoderAt(axis, WiringOf(i), t);
            written_[encoder] = view_.positions[encoder];
            positions_changing_ = true;
            MarkChanged();
        }
    }
}

// The block holds until something moves or changes: at rest, or asked again for the same
// instant, it is not computed again.
void Controller::WritePositions(double t) noexcept {
    if (!positions_changing_) return;
    if (!eager_ && t == positions_time_) return;
    positions_time_ = t;
    bool moving = false;
    for (int i = 0; i < kAxisCount; ++i) {
        const auto motor = static_cast<size_t>(i);
        const Axis& axis = AxisAt(i);
        const double position = axis.StateAt(t).position;
        written_[motor] = view_.positions[motor] = Counts(position);
        written_[motor + kAxisCount] = view_.positions[motor + kAxisCount] =
            Counts(EncoderAt(i, t));
        moving = moving || axis.InMotion(t) || t < axis.Correction().EndTime();
    }
    // At rest the block stays as written until something moves or is preset; a noisy
    // encoder reads anew each time.
    positions_changing_ = moving || description_->faults.Noisy();
}

void Controller::UpdateValues() noexcept {
    view_.values[KYN_SIM_COMMAND_SPACE] = kCommandCapacity;
    view_.values[KYN_SIM_BULK_SPACE] = static_cast<int32_t>(bulk_.Free());
    view_.values[KYN_SIM_BUFFER_SELECTION] = bulk_selected_ ? 1 : 0;
}

// ---- texts

// ";#BB<size>;", ";#BB;", ";#BN;" and ";#BF" (or ";#BF;").
size_t Controller::BufferText(std::string_view text, double t) {
    const auto refuse = [&](const char* reason) {
        Refuse(t, text, 0, reason, kTextRefused);
        return size_t{0};
    };
    if (text == ";#BN;") {
        bulk_selected_ = false;
    } else if (text == ";#BF" || text == ";#BF;") {
        bulk_.Clear();
    } else if (text == ";#BB;") {
        bulk_selected_ = true;
    } else if (text.starts_with(";#BB") && text.ends_with(';') && text.size() > 5 &&
               text.size() <= 11) {
        size_t size = 0;
        for (const char c : text.substr(4, text.size() - 5)) {
            if (c < '0' || c > '9') return refuse("the bulk buffer size is not a number");
            size = size * 10 + static_cast<size_t>(c - '0');
        }
        if (size < kBulkCapacityMin || size > kBulkCapacityMax)
            return refuse("the bulk buffer size is outside 1024 to 500000");
        if (!bulk_.Resize(size)) return refuse("the bulk buffer holds more than that size");
        bulk_selected_ = true;
    } else {
        return refuse("not a buffer text");
    }
    UpdateValues();
    return text.size();
}

// Keeps the steps of a short text as it checks them, so that running the text just checked
// does not parse it again.
bool Controller::Check(std::string_view text, bool query, double t, uint32_t flag, size_t& fault) {
    Parser parser(text, FindCommand);
    Step step;
    ParseError error;
    bool asks = false;
    kept_steps_ = 0;
    steps_kept_ = false;
    bool all_kept = true;
    while (!parser.AtEnd()) {
        if (!parser.Next(step, error)) {
            Refuse(t, text, error.offset, error.reason, flag);
            fault = error.offset;
            return false;
        }
        if (kept_steps_ < steps_.size()) {
            steps_[kept_steps_++] = step;
        } else {
            all_kept = false;
        }
        if (step.kind != StepKind::Command || !step.command->query) continue;
        if (!query) {
            Refuse(t, text, step.offset, "a query in a command text", flag);
            fault = step.offset;
            return false;
        }
        asks = true;
    }
    if (query && !asks) {
        Refuse(t, text, 0, "the query asks nothing", flag);
        fault = 0;
        return false;
    }
    steps_kept_ = all_kept;
    return true;
}

// Runs a text that Check passed last, from its kept steps when it kept them all.
void Controller::Run(std::string_view text, Stream stream, double t, Reply* reply) {
    text_ = text;
    if (steps_kept_) {
        steps_kept_ = false;
        for (size_t i = 0; i < kept_steps_; ++i) RunStep(steps_[i], stream, t, reply);
    } else {
        Parser parser(text, FindCommand);
        Step step;
        ParseError error;
        while (!parser.AtEnd() && parser.Next(step, error)) RunStep(step, stream, t, reply);
    }
    text_ = {};
    RecomputeNextRest();
}

uint32_t Controller::AxesOf(const Step& step, Stream stream) const noexcept {
    if (step.many_axes) return step.args.kind == ArgKind::Fields ? step.args.present : kAllAxesMask;
    return selection_[static_cast<size_t>(stream)];
}

bool Controller::RunStep(const Step& step, Stream stream, double t, Reply* reply) {
    uint32_t& selection = selection_[static_cast<size_t>(stream)];
    if (step.kind == StepKind::Select) {
        selection = 1u << step.axis;
        return true;
    }
    const uint32_t axes = AxesOf(step, stream);
    if (step.many_axes && step.args.kind == ArgKind::Fields) selection = axes;
    if (step.command->query && reply == nullptr) return false;
    Reply& answer = reply != nullptr ? *reply : reply_;
    if (step.command->query) answer.Clear();
    step.command->run(*this, {t, axes, step.args, step.many_axes, &answer});
    return true;
}

// In the bulk buffer a command that starts motion waits until every axis is
// at rest, so that a program's moves run one after the other; the axes of
// one multi-axis command start together.
bool Controller::MustWait(const Step& step, Stream stream, double t) const noexcept {
    if (step.kind != StepKind::Command || !step.command->starts_motion) return false;
    if (std::string_view(step.command->name) == "GD") {
        const uint32_t axes = AxesOf(step, stream);
        bool loaded = false;
        for (int i = 0; i < kAxisCount; ++i)
            if ((axes & (1u << i)) != 0 && AxisAt(i).pending.loaded) loaded = true;
        if (!loaded) return false;
    }
    return std::any_of(axes_.begin(), axes_.end(), [t](const Axis& a) { return a.InMotion(t); });
}

// Runs the bulk buffer from where it stopped until a command must wait for an
// axis in motion. A text that does not parse halts the program and empties it.
void Controller::RunBulk(double t) {
    while (!bulk_.Empty()) {
        BulkText& head = bulk_.Head();
        size_t fault = 0;
        if (!head.checked && !Check(head.text, false, t, kTextRefused | kProgramHalted, fault)) {
            bulk_.Clear();
            break;
        }
        head.checked = true;
        text_ = head.text;
        Parser parser(head.text, FindCommand, head.cursor);
        Step step;
        ParseError error;
        while (!parser.AtEnd()) {
            const size_t at = parser.Offset();
            if (!parser.Next(step, error)) break;
            if (MustWait(step, Stream::Bulk, t)) {
                text_ = {};
                head.cursor = at;
                UpdateValues();
                return;
            }
            RunStep(step, Stream::Bulk, t, nullptr);
            RecomputeNextRest();
        }
        text_ = {};
        bulk_.PopHead();
    }
    UpdateValues();
}

void Controller::Note(double t, int axis, std::string_view text, const char* what, uint32_t flag) {
    view_.flags[KYN_SIM_CONTROLLER_FLAGS] |= flag;
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "%.6f s: ", t);
    std::string line = stamp;
    line += '"' + Printable(text) + "\": " + kAxisLetters[axis] + ": " + what;
    if (log_.size() == kLogLines) log_.pop_front();
    log_.push_back(std::move(line));
}

void Controller::Refuse(double t, std::string_view text, size_t offset, const char* reason,
                        uint32_t flag) {
    view_.flags[KYN_SIM_CONTROLLER_FLAGS] |= flag;
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "%.6f s: ", t);
    std::string line = stamp;
    line += '"' + Printable(text) + "\" at " + std::to_string(offset) + ": " + reason;
    if (log_.size() == kLogLines) log_.pop_front();
    log_.push_back(std::move(line));
}

// ---- motion

double Controller::TopSpeed(int index) const noexcept {
    return static_cast<double>(WiringOf(index).max_velocity);
}

MotionLimits Controller::LimitsOf(int index) const noexcept {
    return AxisAt(index).Limits(TopSpeed(index));
}

void Controller::Begin(int index, const Plan& plan, MotionKind kind) {
    Axis& axis = AxisAt(index);
    axis.Start(plan, kind);
    axis.SetMotionText(text_);
}

// Asked for more than the axis's top speed: it runs at the top speed, and says so.
void Controller::NoteSpeed(int index, double asked, double t) {
    if (std::abs(asked) <= TopSpeed(index)) return;
    char what[96];
    std::snprintf(what, sizeof what, "runs at its max_velocity %d counts/s, not %.0f",
                  WiringOf(index).max_velocity, std::abs(asked));
    Note(t, index, text_, what, kSpeedLimited);
}

double Controller::MoveBase(int index, double t) {
    Axis& axis = AxisAt(index);
    axis.WrapCounter(t);
    return axis.MoveBase(t);
}

// A decelerating stop. A move or homing stopped short of its end reports no done; a jog's
// stop is its end, so an armed notification fires when it is at rest.
void Controller::StopOne(int index, double t) {
    Axis& axis = AxisAt(index);
    if (!axis.InMotion(t) || axis.Kind() == MotionKind::Stop ||
        axis.Kind() == MotionKind::LimitStop)
        return;
    if (axis.Kind() != MotionKind::Jog) {
        axis.cut_short = true;
        axis.notify_on_rest = false;
    }
    const bool cut = axis.cut_short;
    axis.Start(PlanStop(t, axis.StateAt(t), LimitsOf(index)), MotionKind::Stop);
    axis.cut_short = cut;
    axis.path.axes = 0;
}

void Controller::StopAxes(uint32_t axes, double t) {
    for (int i = 0; i < kAxisCount; ++i) {
        if ((axes & (1u << i)) == 0) continue;
        Axis& axis = AxisAt(i);
        axis.pending.loaded = false;
        if (axis.path.axes != 0 && axis.InMotion(t)) {
            StopPath(axis.path.axes, t, MotionKind::Stop);
        } else {
            StopOne(i, t);
        }
    }
}

// The path's speed from any axis on it, braked with the path's own limits and scaled back
// onto each axis: every axis stops at the same instant on the line. Before the path sets
// off (its axes still stopping what they did before) each axis simply stops.
void Controller::StopPath(uint32_t axes, double t, MotionKind kind, uint32_t except) {
    const auto on_path = [&](int i) {
        const uint32_t bit = 1u << i;
        return (axes & bit) != 0 && (except & bit) == 0 && AxisAt(i).path.axes == axes;
    };
    int lead = -1;
    for (int i = 0; i < kAxisCount; ++i) {
        if (!on_path(i)) continue;
        if (lead < 0 || std::abs(AxisAt(i).path.ratio) > std::abs(AxisAt(lead).path.ratio))
            lead = i;
    }
    if (lead < 0) return;
    const LinearPath path = AxisAt(lead).path;
    if (t < path.start || path.ratio == 0) {
        for (int i = 0; i < kAxisCount; ++i)
            if (on_path(i)) StopOne(i, t);
        return;
    }
    const double speed = AxisAt(lead).StateAt(t).velocity / path.ratio;
    const Plan brake = PlanStop(t, {0, speed}, path.limits);
    for (int i = 0; i < kAxisCount; ++i) {
        Axis& axis = AxisAt(i);
        if (!on_path(i)) continue;
        Plan plan = Plan::AtRest(t, axis.StateAt(t).position);
        plan.AppendScaled(brake, axis.path.ratio);
        axis.notify_on_rest = false;
        axis.Start(plan, kind);
        axis.cut_short = true;
        axis.path.axes = 0;
    }
}

void Controller::LeavePath(int index, double t) {
    Axis& axis = AxisAt(index);
    if (axis.path.axes == 0) return;
    if (!axis.InMotion(t)) {
        axis.path.axes = 0;
        return;
    }
    StopPath(axis.path.axes, t, MotionKind::Stop, 1u << index);
    axis.path.axes = 0;
}

void Controller::StartJog(int index, double velocity, double t) {
    Axis& axis = AxisAt(index);
    axis.WrapCounter(t);
    LeavePath(index, t);
    NoteSpeed(index, velocity, t);
    const double top = TopSpeed(index);
    const double run = std::clamp(velocity, -top, top);
    Begin(index, PlanJog(t, axis.StateAt(t), run, LimitsOf(index)),
          run == 0 ? MotionKind::Stop : MotionKind::Jog);
}

void Controller::StartMove(int index, double target, double t) {
    Axis& axis = AxisAt(index);
    axis.WrapCounter(t);
    LeavePath(index, t);
    NoteSpeed(index, axis.settings.velocity, t);
    planners_[static_cast<size_t>(index)].MoveInto(move_plan_, t, axis.StateAt(t), target,
                                                   LimitsOf(index));
    Begin(index, move_plan_, MotionKind::Move);
}

// Homing: already on what it looks for and at rest, the axis is home at once. Homing on the
// closed switch from on it backs off the switch first. Then it searches at its velocity,
// brakes past the edge or index found and comes back onto it (StartHomeReturn).
void Controller::StartHome(int index, int direction, double position, double t) {
    Axis& axis = AxisAt(index);
    axis.WrapCounter(t);
    LeavePath(index, t);
    axis.home_position = position;
    axis.home_direction = direction;
    NoteSpeed(index, axis.settings.velocity, t);
    const world::AxisDescription& wiring = WiringOf(index);
    const double machine = axis.MachineAt(t);
    double here = kForever;
    if (axis.settings.home_on_encoder) {
        here = IndexPulse(wiring, machine, direction, true);
    } else if (wiring.has_home != 0) {
        here = HomeSwitchEdge(axis, wiring, direction);
    }
    if (!axis.InMotion(t) && std::abs(here - machine) <= 0.5) {
        axis.Halt(t);
        axis.cut_short = false;
        axis.Preset(t, position);
        axis.SetMotionText(text_);
        return;
    }
    axis.SetMotionText(text_);
    if (!axis.settings.home_on_encoder && MustBackOff(axis, wiring, machine)) {
        const double speed =
            -direction * std::min(static_cast<double>(axis.settings.velocity), TopSpeed(index));
        axis.Start(PlanJog(t, axis.StateAt(t), speed, LimitsOf(index)), MotionKind::HomeBackOff);
        return;
    }
    StartHomeSearch(index, t);
}

void Controller::StartHomeSearch(int index, double t) {
    Axis& axis = AxisAt(index);
    const int direction = axis.home_direction;
    const double speed =
        std::min(static_cast<double>(axis.settings.velocity), TopSpeed(index)) * direction;
    const Plan plan = PlanJog(t, axis.StateAt(t), speed, LimitsOf(index));
    axis.Start(plan, MotionKind::Home);  // the text that started homing stays the motion's
    // The index pulse ahead of where the search sets off its way (past any stop first).
    const double sets_off =
        plan.StartOfMotion(direction) + axis.FrameOffset() + axis.CorrectionAt(t);
    axis.home_target = IndexPulse(WiringOf(index), sets_off, direction, false);
}

// The edge found at speed: brake with the axis's ramp and come back onto it, as a move.
void Controller::StartHomeReturn(int index, double edge, double t) {
    Axis& axis = AxisAt(index);
    axis.Start(PlanMove(t, axis.StateAt(t), edge, LimitsOf(index)), MotionKind::HomeReturn);
}

void Controller::NotifyOnRest(uint32_t axes, double t) {
    for (int i = 0; i < kAxisCount; ++i) {
        if ((axes & (1u << i)) == 0) continue;
        if (AxisAt(i).InMotion(t))
            AxisAt(i).notify_on_rest = true;
        else if (!AxisAt(i).cut_short)
            view_.flags[KYN_SIM_DONE_FLAGS] |= 1u << i;
    }
}

// Position hold at rest: the following error is where the card expects the encoder (from
// the counter and "ER") less where it reads. Past the dead band hold steps the motor, unseen
// by the counter, until the encoder reads right: a move of the error at the hold gain times
// the error (counts/s), at most the hold velocity, with the axis's acceleration and ramp.
// Past the description's hold_error_limit it also raises the slip flag.
void Controller::CheckHold(int index, double t) {
    Axis& axis = AxisAt(index);
    if (!axis.settings.hold || axis.InMotion(t)) return;
    const world::AxisDescription& wiring = WiringOf(index);
    const double error = -EncoderDeviation(axis, wiring, t);
    if (std::abs(error) <= axis.settings.hold_dead_band) return;
    if (std::abs(error) > wiring.hold_error_limit) {
        view_.flags[KYN_SIM_SLIP_FLAGS] |= 1u << index;
        char what[96];
        std::snprintf(what, sizeof what, "hold's following error %.0f passes hold_error_limit %d",
                      error, wiring.hold_error_limit);
        Note(t, index, axis.MotionText(), what, kHoldError);
    }
    const double steps = error / EncoderCountsPerStep(wiring);
    const double rate =
        std::min({static_cast<double>(axis.settings.hold_velocity),
                  static_cast<double>(axis.settings.hold_gain) * std::abs(steps), TopSpeed(index)});
    const MotionLimits limits{rate, 0, static_cast<double>(axis.settings.acceleration),
                              axis.settings.ramp};
    const double from = axis.CorrectionAt(t);
    axis.StartCorrection(PlanMove(t, {from, 0}, from + steps, limits));
    positions_changing_ = true;
}

void Controller::Go(const Call& call) {
    std::array<double, kAxisCount> targets{};
    uint32_t linear = 0;
    for (int i = 0; i < kAxisCount; ++i) {
        Axis& axis = AxisAt(i);
        if ((call.axes & (1u << i)) == 0 || !axis.pending.loaded) continue;
        const PendingMove move = axis.pending;
        axis.pending.loaded = false;
        // A relative move is a distance: past the counter's end the counter wraps.
        const double target = move.relative ? MoveBase(i, call.time) + move.value : move.value;
        if (!move.linear) {
            StartMove(i, target, call.time);
        } else {
            targets[static_cast<size_t>(i)] = target;
            linear |= 1u << i;
        }
    }
    if (linear != 0) StartLinear(linear, targets, call.time);
}

// Every axis of a linear move starts when the last of them is at rest and
// moves on one straight line: each is the leading axis's profile scaled by its
// share of the way, so all arrive together. The path's speed, base and
// acceleration are the highest that keep every axis within its own settings
// and its top speed.
void Controller::StartLinear(uint32_t axes, const std::array<double, kAxisCount>& targets,
                             double t) {
    std::array<Plan, kAxisCount> plans{};
    std::array<double, kAxisCount> ways{};  // each axis's distance from where it stops
    double start = t;
    double longest = 0;
    int lead = -1;
    for (int i = 0; i < kAxisCount; ++i) {
        if ((axes & (1u << i)) == 0) continue;
        Axis& axis = AxisAt(i);
        axis.WrapCounter(t);
        LeavePath(i, t);
        const auto slot = static_cast<size_t>(i);
        plans[slot] = axis.InMotion(t) ? PlanStop(t, axis.StateAt(t), LimitsOf(i))
                                       : Plan::AtRest(t, axis.StateAt(t).position);
        start = std::max(start, plans[slot].EndTime());
        ways[slot] = std::abs(targets[slot] - plans[slot].EndPosition());
        if (ways[slot] > longest) {
            longest = ways[slot];
            lead = i;
        }
    }
    double asked = kForever;  // the path's speed from the velocity settings alone
    const MotionLimits path = PathLimits(axes, ways, lead, asked);
    const Plan lead_plan =
        lead >= 0 ? PlanMove(start, {0, 0}, longest, path) : Plan::AtRest(start, 0);
    for (int i = 0; i < kAxisCount; ++i) {
        const auto slot = static_cast<size_t>(i);
        if ((axes & (1u << i)) == 0) continue;
        Plan plan = plans[slot];
        const double way = targets[slot] - plan.EndPosition();
        const double ratio = longest > 0 ? way / longest : 0;
        // An axis the path would run faster than its top speed: the path runs slower.
        if (ratio != 0) NoteSpeed(i, asked * ratio, t);
        plan.AppendScaled(lead_plan, ratio);
        plan.HoldUntil(lead_plan.EndTime());
        plan.SnapEndTo(targets[slot]);
        Begin(i, plan, MotionKind::Move);
        AxisAt(i).path = {longest > 0 ? axes : 0u, ratio, start, path};
    }
}

// The limits of a path whose leading axis goes the longest way: each axis's own limits
// scaled by how much shorter its way is, the lowest of them.
MotionLimits Controller::PathLimits(uint32_t axes, const std::array<double, kAxisCount>& ways,
                                    int lead, double& asked) const noexcept {
    MotionLimits path{kForever, kForever, kForever, {}};
    if (lead < 0) return path;
    const double longest = ways[static_cast<size_t>(lead)];
    path.shape = AxisAt(lead).settings.ramp;
    for (int i = 0; i < kAxisCount; ++i) {
        const double way = ways[static_cast<size_t>(i)];
        if ((axes & (1u << i)) == 0 || way == 0) continue;
        const MotionLimits own = LimitsOf(i);
        const double scale = longest / way;
        asked = std::min(asked, AxisAt(i).settings.velocity * scale);
        path.velocity = std::min(path.velocity, own.velocity * scale);
        path.base = std::min(path.base, own.base * scale);
        path.acceleration = std::min(path.acceleration, own.acceleration * scale);
    }
    return path;
}

void Controller::Kill(double t) {
    for (Axis& axis : axes_) {
        const bool moving = axis.InMotion(t);
        axis.Halt(t);
        axis.cut_short = axis.cut_short || moving;
        axis.path.axes = 0;
        axis.pending.loaded = false;
    }
    bulk_.Clear();
    RecomputeNextRest();
    UpdateValues();
    WriteWord(view_.memory, KYN_REG_CONTROL, kStopConfirmed);
}

// Everything back to power-on: axes at rest at 0 with default settings, no
// flags, the ordinary buffer selected and the bulk buffer empty at full size.
// The machine stays where it is: the counters read 0 at the axes' present places.
void Controller::ResetCard(double t) {
    for (Axis& axis : axes_) {
        const double machine = axis.MachineAt(t);
        axis = Axis{};
        axis.Halt(t);
        axis.PlaceOnMachine(t, machine);
    }
    selection_ = {1u, 1u};
    bulk_.Clear();
    bulk_.Resize(kBulkCapacityMax);
    bulk_selected_ = false;
    io_directions_ = io_outputs_ = 0;
    std::fill(view_.flags.begin(), view_.flags.end(), 0u);
    RecomputeNextRest();
    WritePositions(t);
    UpdateValues();
    const uint32_t state = ReadWord(view_.memory, KYN_REG_STATE);
    WriteWord(view_.memory, KYN_REG_STATE, (state & ~7u) | kResetDone);
    WriteWord(view_.memory, KYN_REG_CONTROL, 0);
}

// ---- status replies

uint32_t Controller::IoLevels() const noexcept {
    return ctrl::IoLevels(description_->io, io_directions_, io_outputs_);
}

// "QA": direction (P or M), motion (D at rest, N moving), limit (L or N) and
// home (H on the home switch, else N).
void Controller::StatusLetters(int index, double t, Reply& reply) const {
    const Axis& axis = AxisAt(index);
    const bool at_limit = ((view_.flags[KYN_SIM_LIMIT_FLAGS] >> index) & 1u) != 0;
    const bool home = SwitchesAt(WiringOf(index), axis.MachineAt(t)).home;
    const char letters[] = {axis.Direction() < 0 ? 'M' : 'P', axis.InMotion(t) ? 'N' : 'D',
                            at_limit ? 'L' : 'N', home ? 'H' : 'N', '\0'};
    reply.Append(letters);
}

// "EA": slip detection (E or D), hold (E or D), slipping (S or N), encoder in
// position within the dead band (P or N), holding at rest (H or N).
void Controller::EncoderLetters(int index, double t, Reply& reply) const {
    const Axis& axis = AxisAt(index);
    const AxisSettings& s = axis.settings;
    const bool slipping = ((view_.flags[KYN_SIM_SLIP_FLAGS] >> index) & 1u) != 0;
    const bool in_position =
        std::abs(EncoderAt(index, t) - ExpectedEncoderAt(index, t)) <= s.hold_dead_band;
    const char letters[] = {s.slip_detection ? 'E' : 'D',
                            s.hold ? 'E' : 'D',
                            slipping ? 'S' : 'N',
                            in_position ? 'P' : 'N',
                            s.hold && !axis.InMotion(t) ? 'H' : 'N',
                            '\0'};
    reply.Append(letters);
}

}  // namespace kynsim::ctrl
