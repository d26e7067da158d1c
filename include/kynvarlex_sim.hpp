// kynvarlex_sim.hpp - the virtual card of kynvarlex-sim for C++20 programs and tests.
//
// A header-only layer over kynsim.h, as kynvarlex.hpp is over kynvarlex.h: a virtual card
// created and destroyed by an owner, its state and fault switches as members, hooks as any
// callable, the clock's mode as a scope guard, and the trace as a range of copied events.
// Link kynvarlex-sim. Calls that name a card throw kyn::sim::Error when the card is gone or
// an argument is out of range, since a test that sets up a card wrongly should stop there.
#ifndef KYNVARLEX_SIM_HPP
#define KYNVARLEX_SIM_HPP

// Older standards stop here, at one message, rather than at pages of errors from the code
// below: a missing include ends the compilation at once, naming what is needed.
#if (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 202002L
#include "kynvarlex_sim.hpp needs C++20: compile with -std=c++20 (CMake: cxx_std_20)"
#else

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kynsim.h"
#include "kynvarlex.hpp"

namespace kyn::sim {

// A call of the virtual card's API that was refused (the card does not exist, or a value was
// out of range); what() names the call and the card.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace detail {

inline void Require(int32_t ok, const char *call, const std::string &card) {
    if (ok == 0) throw Error(std::string(call) + " refused for card \"" + card + "\"");
}

}  // namespace detail

enum class FlagWord : int32_t {
    Controller = KYN_SIM_CONTROLLER_FLAGS,
    Done = KYN_SIM_DONE_FLAGS,
    Limit = KYN_SIM_LIMIT_FLAGS,
    Slip = KYN_SIM_SLIP_FLAGS,
};

enum class Value : int32_t {
    CommandSpace = KYN_SIM_COMMAND_SPACE,
    BulkSpace = KYN_SIM_BULK_SPACE,
    BufferSelection = KYN_SIM_BUFFER_SELECTION,
};

// What a hook sees of a request before the card answers it.
struct Request {
    std::string_view card;
    uint32_t code = 0;
    std::span<const uint8_t> input;
    uint32_t output_length = 0;
    uint32_t code_index = 0;     // requests of this code the card had before
    uint32_t request_index = 0;  // requests of any code the card had before
};

// The owner of one virtual card: created by name (a name beginning with "sim"), destroyed with
// its owner. Move-only, as kyn::Card is.
class VirtualCard {
public:
    using Hook = std::function<void(const Request &)>;

    explicit VirtualCard(std::string name) : name_(std::move(name)) {
        detail::Require(KynSimCreateCard(name_.c_str()), "KynSimCreateCard", name_);
    }
    VirtualCard(const VirtualCard &) = delete;
    VirtualCard &operator=(const VirtualCard &) = delete;
    VirtualCard(VirtualCard &&other) noexcept
        : name_(std::move(other.name_)), hook_(std::move(other.hook_)), owned_(other.owned_) {
        other.owned_ = false;
    }
    VirtualCard &operator=(VirtualCard &&other) noexcept {
        if (this != &other) {
            Destroy();
            name_ = std::move(other.name_);
            hook_ = std::move(other.hook_);
            owned_ = std::exchange(other.owned_, false);
        }
        return *this;
    }
    ~VirtualCard() { Destroy(); }

    const std::string &name() const noexcept { return name_; }
    bool is_open() const noexcept { return KynSimCardIsOpen(name_.c_str()) != 0; }

    // Opens the card as an application does.
    kyn::Card open() const { return kyn::Card(name_); }

    // ---- driver state ----

    void set_flags(FlagWord which, uint32_t word) {
        Require(KynSimSetFlagWord(name_.c_str(), static_cast<KynSimFlagWord>(which), word),
                "KynSimSetFlagWord");
    }
    uint32_t flags(FlagWord which) const {
        uint32_t word = 0;
        Require(KynSimGetFlagWord(name_.c_str(), static_cast<KynSimFlagWord>(which), &word),
                "KynSimGetFlagWord");
        return word;
    }
    // The 20-word position block: motor X to K, then encoder X to K.
    void set_position_block(const std::array<int32_t, 20> &words) {
        Require(KynSimSetPositionBlock(name_.c_str(), words.data()), "KynSimSetPositionBlock");
    }
    std::array<int32_t, 20> position_block() const {
        std::array<int32_t, 20> words{};
        Require(KynSimGetPositionBlock(name_.c_str(), words.data()), "KynSimGetPositionBlock");
        return words;
    }
    void set_register(uint32_t offset, uint32_t word) {
        Require(KynSimSetRegister(name_.c_str(), offset, word), "KynSimSetRegister");
    }
    uint32_t register_at(uint32_t offset) const {
        uint32_t word = 0;
        Require(KynSimGetRegister(name_.c_str(), offset, &word), "KynSimGetRegister");
        return word;
    }
    void set_value(Value which, int32_t value) {
        Require(KynSimSetValue(name_.c_str(), static_cast<KynSimValue>(which), value),
                "KynSimSetValue");
    }
    int32_t value(Value which) const {
        int32_t value = 0;
        Require(KynSimGetValue(name_.c_str(), static_cast<KynSimValue>(which), &value),
                "KynSimGetValue");
        return value;
    }

    // ---- scripted replies and faults ----

    void queue_reply(std::string_view text) {
        Require(KynSimQueueReply(name_.c_str(), text.data(), static_cast<uint32_t>(text.size())),
                "KynSimQueueReply");
    }
    void clear_replies() { Require(KynSimClearReplies(name_.c_str()), "KynSimClearReplies"); }
    int32_t pending_replies() const { return KynSimPendingReplies(name_.c_str()); }
    // The next count requests of code fail; KYN_SIM_ALWAYS for all of them, 0 to stop.
    void fail_requests(uint32_t code, int32_t count = KYN_SIM_ALWAYS) {
        Require(KynSimFailRequests(name_.c_str(), code, count), "KynSimFailRequests");
    }
    // The driver takes at most cap characters of a text (-1: all).
    void cap_accepted_count(int32_t cap) {
        Require(KynSimCapAcceptedCount(name_.c_str(), cap), "KynSimCapAcceptedCount");
    }
    void cap_bulk_accepted(int32_t cap) {
        Require(KynSimCapBulkAccepted(name_.c_str(), cap), "KynSimCapBulkAccepted");
    }

    // Runs hook before the card answers each request (an empty hook removes it). The hook runs
    // under the card's lock, where it may call this API. An exception thrown by the hook cannot
    // pass through the card's C code: it is caught there and counted in hook_errors().
    void set_hook(Hook hook) {
        hook_ = hook ? std::make_unique<Installed>(Installed{std::move(hook), 0}) : nullptr;
        Require(KynSimSetHook(name_.c_str(), hook_ ? &Dispatch : nullptr, hook_.get()),
                "KynSimSetHook");
    }
    // Exceptions the hook has thrown since it was installed.
    int hook_errors() const noexcept { return hook_ ? hook_->errors : 0; }

private:
    struct Installed {
        Hook hook;
        int errors;
    };

    static void KYN_CALL Dispatch(void *context, const KynSimRequest *raw) noexcept {
        auto *installed = static_cast<Installed *>(context);
        const Request request{raw->card,
                              raw->code,
                              {raw->input, raw->input == nullptr ? 0u : raw->input_length},
                              raw->output_length,
                              raw->code_index,
                              raw->request_index};
        try {
            installed->hook(request);
        } catch (...) {
            ++installed->errors;
        }
    }

    void Require(int32_t ok, const char *call) const { detail::Require(ok, call, name_); }

    void Destroy() noexcept {
        if (!owned_) return;
        if (hook_) KynSimSetHook(name_.c_str(), nullptr, nullptr);
        KynSimDestroyCard(name_.c_str());
        owned_ = false;
    }

    std::string name_;
    std::unique_ptr<Installed> hook_;  // its address is the hook's context, so it must not move
    bool owned_ = true;
};

// Puts the process on the virtual clock (or the real one) for its scope, and restores the
// mode it found.
class VirtualClock {
public:
    explicit VirtualClock(bool on = true) noexcept : was_virtual_(KynSimClockIsVirtual() != 0) {
        KynSimUseVirtualClock(on ? 1 : 0);
    }
    VirtualClock(const VirtualClock &) = delete;
    VirtualClock &operator=(const VirtualClock &) = delete;
    ~VirtualClock() { KynSimUseVirtualClock(was_virtual_ ? 1 : 0); }

    // The clock's time.
    static std::chrono::microseconds now() noexcept {
        return std::chrono::microseconds(
            static_cast<std::chrono::microseconds::rep>(KynSimClockMicros()));
    }

private:
    bool was_virtual_;
};

// One traced request or pause, copied out of the trace with its bytes.
struct Event {
    enum class Kind { Request = KYN_SIM_EVENT_REQUEST, Pause = KYN_SIM_EVENT_PAUSE };

    Kind kind = Kind::Request;
    std::chrono::microseconds time{0};
    std::string card;
    uint32_t code = 0;
    std::vector<uint8_t> input;   // as the trace kept it
    uint32_t input_length = 0;    // as the request had it
    uint32_t output_length = 0;   // declared
    std::vector<uint8_t> output;  // the bytes the card wrote, as kept
    bool success = false;
    std::chrono::milliseconds pause{0};
    std::string refusal;  // why the request was refused before the card saw it, or empty

    bool is_pause() const noexcept { return kind == Kind::Pause; }
    // The input as text, up to its terminator.
    std::string_view text() const noexcept {
        const std::string_view all(reinterpret_cast<const char *>(input.data()), input.size());
        return all.substr(0, all.find('\0'));
    }
};

// The trace as a range: trace()[i], trace().size(), and iteration from the oldest event
// kept. Each event is copied when it is read, so nothing dangles when the trace is cleared.
class Trace {
public:
    std::size_t size() const noexcept { return KynSimTraceLength(); }
    bool empty() const noexcept { return size() == 0; }

    // Event i, or an Error when the trace no longer holds it.
    Event operator[](std::size_t index) const {
        Event event;
        if (!Read(index, event)) throw Error("kyn::sim::Trace: no event " + std::to_string(index));
        return event;
    }

    class iterator {
    public:
        using value_type = Event;
        using difference_type = std::ptrdiff_t;
        using iterator_category = std::input_iterator_tag;

        iterator() = default;
        explicit iterator(std::size_t index) : index_(index) {}
        Event operator*() const { return Trace()[index_]; }
        iterator &operator++() {
            ++index_;
            return *this;
        }
        void operator++(int) { ++index_; }
        bool operator==(const iterator &) const = default;

    private:
        std::size_t index_ = 0;
    };

    // The events held when iteration begins; events added meanwhile are not visited.
    iterator begin() const { return iterator(0); }
    iterator end() const { return iterator(size()); }

    // Everything held, in one copy.
    std::vector<Event> events() const {
        std::vector<Event> all;
        Event event;
        for (std::size_t i = 0; Read(i, event); ++i) all.push_back(event);
        return all;
    }
    // The trace decoded for people, one line per event.
    std::string describe() const {
        std::string text;
        for (std::size_t wanted = KynSimTraceDescribe(nullptr, 0);;) {
            text.resize(wanted + 1);  // room for the terminator the call always writes
            const std::size_t length = KynSimTraceDescribe(text.data(), text.size());
            if (length <= wanted) {
                text.resize(length);
                return text;
            }
            wanted = length;  // the trace grew in between
        }
    }
    std::uint64_t dropped() const noexcept { return KynSimTraceDropped(); }
    void clear() const noexcept { KynSimTraceClear(); }
    void enable(bool on) const noexcept { KynSimTraceEnable(on ? 1 : 0); }

private:
    static bool Read(std::size_t index, Event &event) {
        KynSimEvent raw{};
        if (KynSimTraceEvent(index, &raw) == 0) return false;
        event.input.resize(raw.input_held);
        event.output.resize(raw.output_held);
        raw.input = event.input.data();
        raw.input_capacity = raw.input_held;
        raw.output = event.output.data();
        raw.output_capacity = raw.output_held;
        if (KynSimTraceEvent(index, &raw) == 0) return false;
        event.kind = static_cast<Event::Kind>(raw.kind);
        event.time =
            std::chrono::microseconds(static_cast<std::chrono::microseconds::rep>(raw.time_us));
        event.card = raw.card;
        event.code = raw.code;
        event.input_length = raw.input_length;
        event.output_length = raw.output_length;
        event.success = raw.success != 0;
        event.pause = std::chrono::milliseconds(raw.pause_ms);
        event.refusal = raw.refusal == nullptr ? "" : raw.refusal;
        // A second read could land on a newer event if the ring moved in between; the held
        // sizes then differ, and the bytes are cut to what was copied.
        event.input.resize(std::min<std::size_t>(raw.input_held, event.input.size()));
        event.output.resize(std::min<std::size_t>(raw.output_held, event.output.size()));
        return true;
    }
};

inline Trace trace() noexcept { return {}; }

// The name of a driver request code ("IOCTL_SEND_COMMAND").
inline std::string_view request_name(uint32_t code) noexcept { return KynSimRequestName(code); }

}  // namespace kyn::sim

#endif  // C++20
#endif  // KYNVARLEX_SIM_HPP
