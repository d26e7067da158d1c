// The virtual card's controller: it interprets the command texts and queries
// that reach the driver, moves its ten axes in closed form, runs the bulk
// buffer, and keeps what the driver shows: the flag words, the position
// block, the shared-memory registers and the buffer values. It owns no clock:
// every entry takes the time in microseconds, and never runs backwards.
//
// It works on the driver's storage through a view, so the card's own setters
// and the controller see one state. Not thread-safe: the card serialises.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>

#include "bulk_buffer.h"
#include "language/command_row.h"
#include "language/parser.h"
#include "motion/axis.h"
#include "world/description.h"
#include "world/record.h"
#include "world/switch_watch.h"
#include "world/world_model.h"

namespace kynsim::ctrl {

// Bits of the controller flags word that the card sets; see kynsim.h.
inline constexpr uint32_t kTextRefused = 0x1;      // a command text was refused
inline constexpr uint32_t kQueryRefused = 0x2;     // a query was not answered
inline constexpr uint32_t kBulkOverflow = 0x4;     // a text or block did not fit the buffer
inline constexpr uint32_t kProgramHalted = 0x8;    // a bad text stopped the bulk program
inline constexpr uint32_t kMotionCutShort = 0x10;  // a move or homing ended short of its end
inline constexpr uint32_t kSpeedLimited = 0x20;    // motion ran at an axis's top speed instead
inline constexpr uint32_t kHoldError = 0x40;       // hold's following error passed its limit

inline constexpr size_t kReplyCapacity = 128;
inline constexpr uint32_t kAllAxesMask = (1u << kAxisCount) - 1;
inline constexpr int32_t kCommandCapacity = 1024;
inline constexpr size_t kLogLines = 100;
inline constexpr char kDescription[] =
    "Kynvarlex virtual card: a simulated ten-axis controller, not hardware (kynvarlex-sim)";

struct DriverView {
    std::span<uint32_t, 4> flags;      // controller, done, limit, slip
    std::span<int32_t, 20> positions;  // motor X to K, then encoder X to K
    std::span<uint8_t> memory;         // shared memory by byte offset
    std::span<int32_t, 3> values;      // command space, bulk space, buffer selection
    // Counts the writes of positions by anyone but the controller, when the
    // owner of the storage counts them; null when it does not, and the block
    // is then compared with what the controller wrote at every poll.
    const uint64_t* position_writes = nullptr;
};

// Storage for a view, for a controller that stands alone (tests, fuzzers).
struct DriverStorage {
    std::array<uint32_t, 4> flags{};
    std::array<int32_t, 20> positions{};
    std::array<uint8_t, 16384> memory{};
    std::array<int32_t, 3> values{};
    DriverView View() noexcept { return {flags, positions, memory, values, nullptr}; }
};

class Reply {
public:
    void Append(std::string_view text) noexcept;
    void AppendNumber(int64_t value) noexcept;
    void AppendHex(uint64_t value) noexcept;
    void Clear() noexcept { length_ = 0; }
    std::string_view Text() const noexcept { return {text_.data(), length_}; }

private:
    std::array<char, kReplyCapacity> text_{};
    size_t length_ = 0;
};

// One command as its handler sees it.
struct Call {
    double time = 0;
    uint32_t axes = 0;  // the axes it applies to
    const Arguments& args;
    bool many_axes = false;
    Reply* reply = nullptr;
};

enum class Stream : uint8_t { Ordinary = 0, Bulk = 1 };

class Controller {
public:
    explicit Controller(DriverView view);

    // IOCTL_SEND_COMMAND: the characters accepted. A refused text runs not at
    // all and reports the characters before the fault.
    size_t Command(std::string_view text, uint64_t now_us);
    // IOCTL_SEND_QUERY: the reply, empty when there is none.
    std::string_view Query(std::string_view text, uint64_t now_us);
    // IOCTL_SEND_BULK_BLOCK: the bytes taken, all or none.
    size_t BulkBlock(std::string_view block, uint64_t now_us);
    // After IOCTL_WRITE_REGISTERS wrote bytes at offset.
    void RegisterWritten(uint32_t offset, uint32_t bytes, uint64_t now_us);
    // Brings the card up to now: motion that ended, the bulk program, presets
    // written into the block. Refresh also writes the position block, and
    // ReadRegisters the input registers and absolute encoders, each for the
    // requests that read them.
    // Inline: a request that finds nothing due (no event before now, nothing
    // changed, nothing recorded, no slip to check, no preset written) pays a few tests.
    void Poll(uint64_t now_us) {
        const double t = Seconds(now_us);
        if (NothingDueAt(t)) {
            world_from_ = std::max(world_from_, t);
            return;
        }
        Advance(t);
    }
    void Refresh(uint64_t now_us);
    void ReadRegisters(uint64_t now_us);
    // Refresh for a request that Poll brought up to now_us already. Inline: a
    // position request to a card at rest pays one test.
    void RefreshPolled(uint64_t now_us) {
        if (positions_changing_ || eager_) RefreshPolledSlow(now_us);
    }

    // The reference the lazy paths are tested against: with it on, every entry
    // finds the next world event anew, checks every axis for slip and writes the
    // input registers, as if nothing were kept between requests. Tests only.
    void UseEagerRefreshForTests(bool on) noexcept {
        eager_ = on;
        quiet_until_ = -kForever;
    }

    // What the card is wired to (switches, encoders, I/O), set whole. The
    // controller reads it where it lies, in the card that owns it: it must
    // outlive the controller, or last until the next Describe.
    void Describe(const world::CardDescription& description) noexcept {
        description_ = &description;
        MarkChanged();
    }
    const world::CardDescription& Description() const noexcept { return *description_; }
    // Where the samples go while the card records; null for none. The recorder outlives
    // the controller (the card owns it).
    void RecordInto(world::Recorder* recorder) noexcept { recorder_ = recorder; }
    // One sample of the card at time t (seconds), from the motion in force.
    void SampleAt(double t, KynSimSample& sample) const noexcept;

    // The card's log: one line per refused text, query or block.
    const std::deque<std::string>& Log() const noexcept { return log_; }

    // ---- for the command handlers
    Axis& AxisAt(int index) noexcept { return axes_[static_cast<size_t>(index)]; }
    const Axis& AxisAt(int index) const noexcept { return axes_[static_cast<size_t>(index)]; }
    void Go(const Call& call);
    void StopAxes(uint32_t axes, double t);
    void StartJog(int index, double velocity, double t);
    void StartMove(int index, double target, double t);
    void StartHome(int index, int direction, double position, double t);
    // Where a relative move or a step of the axis counts from, its counter wrapped first.
    double MoveBase(int index, double t);
    void NotifyOnRest(uint32_t axes, double t);
    // Position hold: corrects an axis at rest whose encoder strayed past the dead band.
    void CheckHold(int index, double t);
    void Refuse(double t, std::string_view text, size_t offset, const char* reason, uint32_t flag);
    void StatusLetters(int index, double t, Reply& reply) const;
    void EncoderLetters(int index, double t, Reply& reply) const;
    uint32_t IoDirections() const noexcept { return io_directions_; }
    void SetIoDirections(uint32_t word) noexcept { io_directions_ = word; }
    uint32_t IoOutputs() const noexcept { return io_outputs_; }
    void SetIoOutputs(uint32_t word) noexcept { io_outputs_ = word; }
    uint32_t IoLevels() const noexcept;

private:
    double Seconds(uint64_t now_us) noexcept {
        time_ = std::max(time_, static_cast<double>(now_us) / 1e6);
        return time_;
    }
    // What Advance(t) would do nothing for: no rest or world event due by t, nothing changed
    // since they were found, no record running, no axis whose slip must be checked, and the
    // position block as the card wrote it.
    bool NothingDueAt(double t) const noexcept {
        if (t >= quiet_until_) return false;
        if (recorder_ != nullptr && recorder_->On()) return false;
        if ((slip_watched_ & ~(view_.flags[KYN_SIM_SLIP_FLAGS] | slip_settled_)) != 0) return false;
        return PositionsAsWritten();
    }
    bool PositionsAsWritten() const noexcept {
        if (view_.position_writes != nullptr && *view_.position_writes == position_writes_seen_)
            return true;
        uint32_t differ = 0;
        for (size_t i = 0; i < written_.size(); ++i)
            differ |= static_cast<uint32_t>(written_[i] ^ view_.positions[i]);
        return differ == 0;
    }
    void RefreshPolledSlow(uint64_t now_us);
    void Advance(double t);
    // The axes that came to rest.
    uint32_t SettleAt(double t);
    void RecomputeNextRest() noexcept;
    void FindNextRest() noexcept;
    // Something that what is kept depends on changed: plans, presets, settings, wiring.
    void MarkChanged() noexcept {
        MarkMoved();
        recompute_ = kAllAxesMask;
    }
    // Axes' motion changed through their own methods (Axis::Revision tells which).
    void MarkMoved() noexcept {
        world_changed_ = true;
        quiet_until_ = -kForever;
        slip_settled_ = 0;
        positions_time_ = -1;
    }
    void AdoptPresets(double t) noexcept;
    void WritePositions(double t) noexcept;
    void UpdateValues() noexcept;

    size_t BufferText(std::string_view text, double t);
    bool Check(std::string_view text, bool query, double t, uint32_t flag, size_t& fault);
    void Run(std::string_view text, Stream stream, double t, Reply* reply);
    bool RunStep(const Step& step, Stream stream, double t, Reply* reply);
    void RunBulk(double t);
    bool MustWait(const Step& step, Stream stream, double t) const noexcept;
    uint32_t AxesOf(const Step& step, Stream stream) const noexcept;
    void StartLinear(uint32_t axes, const std::array<double, kAxisCount>& targets, double t);
    MotionLimits PathLimits(uint32_t axes, const std::array<double, kAxisCount>& ways, int lead,
                            double& asked) const noexcept;
    // Starts a motion of the axis, naming the text in force for the log.
    void Begin(int index, const Plan& plan, MotionKind kind);
    MotionLimits LimitsOf(int index) const noexcept;
    double TopSpeed(int index) const noexcept;
    void NoteSpeed(int index, double asked, double t);
    // A log line about one axis's motion, naming the text that started it.
    void Note(double t, int axis, std::string_view text, const char* what, uint32_t flag);
    // Every axis of a linear move (but those in except) brakes along its line with the
    // path's deceleration.
    void StopPath(uint32_t axes, double t, MotionKind kind, uint32_t except = 0);
    // An axis of a running linear move taken over: the rest of the move stops on its line.
    void LeavePath(int index, double t);
    void StopOne(int index, double t);
    void StartHomeSearch(int index, double t);
    void StartHomeReturn(int index, double edge, double t);
    void ApplyLimit(int index, const WorldEvent& event, double t);
    void Kill(double t);
    void ResetCard(double t);

    DriverView view_;
    std::array<Axis, kAxisCount> axes_{};
    std::array<MovePlanner, kAxisCount> planners_{};  // each axis's moves started by a text
    Plan move_plan_;                                  // where a move is planned before it starts
    std::array<uint32_t, 2> selection_{1u, 1u};       // per stream; X at power-on
    BulkBuffer bulk_;
    bool bulk_selected_ = false;
    uint32_t io_directions_ = 0;  // BD: bit set = output
    uint32_t io_outputs_ = 0;     // BS, BH, BL
    void RecordUntil(double t);
    // The card's world: the next switch or index event of any axis from t on, its effect,
    // slip, and the input registers and absolute encoders as the world sets them.
    void RecomputeNextEvent(double from, uint32_t moved = kAllAxesMask) noexcept;
    void ApplyWorldEvent(double t);
    void CheckSlip(double t) noexcept;
    bool CannotSlip(int index, double from) const noexcept;
    void WriteWorldRegisters(double t) noexcept;
    double EncoderAt(int index, double t) const noexcept;
    double ExpectedEncoderAt(int index, double t) const noexcept;
    const world::AxisDescription& WiringOf(int index) const noexcept {
        return description_->axes[static_cast<size_t>(index)];
    }

    double time_ = 0;
    const world::CardDescription* description_;  // never null
    world::Recorder* recorder_ = nullptr;
    double next_event_ = kForever;
    double world_from_ = 0;  // the instant up to which the world's events are done
    double next_rest_ = kForever;
    // Each axis' next world event and the first of them, found from world_from_.
    std::array<WorldEvent, kAxisCount> events_{};
    // A plan, a preset, a setting or the description changed since next_event_
    // was found: find it again before it is used.
    bool world_changed_ = true;
    // Before this instant no rest or world event is due and nothing changed since both were
    // found (-kForever when something did, or with the eager reference).
    double quiet_until_ = -kForever;
    // Axes whose event is found again whatever their revision: all of them after a
    // setting, the description or a preset changed, the axis of an event just applied,
    // and axes still turning (see RecomputeNextEvent).
    uint32_t recompute_ = kAllAxesMask;
    std::array<uint32_t, kAxisCount> revisions_{};  // each axis' revision its event was found at
    bool eager_ = false;
    // Axes checked for slip since they came to rest and nothing changed: they give the
    // same answer until something does.
    uint32_t slip_settled_ = 0;
    // Axes with slip detection on that can slip before something changes, found with the
    // next event.
    uint32_t slip_watched_ = 0;
    double positions_time_ = -1;         // the instant the position block was written for
    std::array<int32_t, 20> written_{};  // the block as the card last wrote it
    // The count of outside writes of the block when it was last compared with written_.
    uint64_t position_writes_seen_ = 0;
    bool positions_changing_ = true;  // the block must be written again
    std::deque<std::string> log_;
    Reply reply_;
    SwitchWatch switch_watch_;  // the inputs as read, where faults make them differ
    std::string_view text_;     // the text whose command runs now
    // The steps of the text Check passed last, all of them when steps_kept_.
    std::array<Step, 8> steps_{};
    size_t kept_steps_ = 0;
    bool steps_kept_ = false;
};

}  // namespace kynsim::ctrl
