// kynvarlex.hpp - the C++20 interface of the Kynvarlex motion controller library.
//
// A header-only layer over the C functions of kynvarlex.h: every member is an inline call of
// one export, so the library's exports, their ordinals and their behaviour stay exactly those
// of the C interface. What the layer adds is what a C++ program wants around them:
//
//   - kyn::Card owns a handle: opened by device name, closed by its destructor, move-only;
//   - kyn::Axis and kyn::Axes name axes and sets of axes, so that a wrong axis does not
//     compile where it is known at compile time;
//   - every call throws kyn::Error (a std::system_error in kyn::result_category()) on any
//     result but KynSuccess, and has an overload ending in std::error_code& that never throws
//     and leaves the code clear on success;
//   - per-axis data as kyn::PerAxis<T>, time-outs as std::chrono::milliseconds, texts as
//     std::string_view.
//
// The layer follows the standard library's naming (snake_case members, as in std::thread's
// native_handle()), since it is read beside it. It allocates only the std::string that a
// query returns, takes no locks and keeps no state beyond the handle a Card holds.
#ifndef KYNVARLEX_HPP
#define KYNVARLEX_HPP

// Older standards stop here, at one message, rather than at pages of errors from the code
// below: a missing include ends the compilation at once, naming what is needed.
#if (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 202002L
#include "kynvarlex.hpp needs C++20: compile with -std=c++20 (CMake: cxx_std_20)"
#else

#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include "kynvarlex.h"

#if defined(_WIN32)
// The last error of a failed open; declared as the system's own header declares it, so that
// this header need not pull in <windows.h>.
extern "C" __declspec(dllimport) unsigned long __stdcall GetLastError(void);
#endif

namespace kyn {

// ---- results ------------------------------------------------------------------------------

// The library's result codes as an enumeration; kyn::Result::Success is KynSuccess.
enum class Result : int32_t {
    Success = KynSuccess,
    CommandFailed = KynCommandFailed,
    NoReply = KynNoReply,
    InvalidAxis = KynInvalidAxis,
    Timeout = KynTimeout,
    InvalidParameter = KynInvalidParameter,
    InvalidBit = KynInvalidBit,
};

namespace detail {

class ResultCategory final : public std::error_category {
public:
    const char *name() const noexcept override { return "kynvarlex"; }
    std::string message(int code) const override { return KynResultText(code); }
    std::error_condition default_error_condition(int code) const noexcept override {
        switch (static_cast<Result>(code)) {
            case Result::InvalidAxis:
            case Result::InvalidParameter:
            case Result::InvalidBit: return std::errc::invalid_argument;
            case Result::Timeout: return std::errc::timed_out;
            case Result::NoReply: return std::errc::no_message;
            case Result::CommandFailed: return std::errc::io_error;
            default: return {code, *this};
        }
    }
};

}  // namespace detail

// The category of the library's result codes; its messages are KynResultText's sentences.
inline const std::error_category &result_category() noexcept {
    static const detail::ResultCategory category;
    return category;
}

inline std::error_code make_error_code(Result result) noexcept {
    return {static_cast<int>(result), result_category()};
}

namespace detail {

class CardCategory final : public std::error_category {
public:
    const char *name() const noexcept override { return "kyn::Card"; }
    std::string message(int) const override {
        return "the card is not open (closed, moved from, or never opened)";
    }
    std::error_condition default_error_condition(int) const noexcept override {
        return std::errc::bad_file_descriptor;
    }
};

}  // namespace detail

// The category of the layer's own error: a call on a Card that holds no handle. Its one code
// compares equal to std::errc::bad_file_descriptor.
inline const std::error_category &card_category() noexcept {
    static const detail::CardCategory category;
    return category;
}

inline std::error_code not_open_error() noexcept { return {1, card_category()}; }

// What a throwing call throws: the result code in result_category(), and the name of the C
// export that returned it, which also leads the message ("MoveKynAxisAbs: ...").
class Error : public std::system_error {
public:
    Error(std::error_code code, const char *call) : std::system_error(code, call), call_(call) {}
    // The C export that failed, or the layer's own check that refused the call.
    const char *call() const noexcept { return call_; }
    // The library's result; a call on a card that is not open (card_category()) is
    // CommandFailed, as the C call with a null handle gives.
    Result result() const noexcept {
        return code().category() == result_category() ? static_cast<Result>(code().value())
                                                      : Result::CommandFailed;
    }

private:
    const char *call_;
};

}  // namespace kyn

template <>
struct std::is_error_code_enum<kyn::Result> : std::true_type {};

namespace kyn {

namespace detail {

inline std::error_code CodeOf(int32_t result) noexcept {
    return result == KynSuccess ? std::error_code{} : make_error_code(static_cast<Result>(result));
}

inline void ThrowIfFailed(int32_t result, const char *call) {
    if (result != KynSuccess) throw Error(make_error_code(static_cast<Result>(result)), call);
}

inline void Check(std::error_code code, const char *call) {
    if (code) throw Error(code, call);
}

}  // namespace detail

// ---- axes -----------------------------------------------------------------------------------

// One axis, in the card's order (which is not alphabetical).
enum class Axis : uint32_t {
    X = KYN_AXIS_X,
    Y = KYN_AXIS_Y,
    Z = KYN_AXIS_Z,
    T = KYN_AXIS_T,
    U = KYN_AXIS_U,
    V = KYN_AXIS_V,
    R = KYN_AXIS_R,
    S = KYN_AXIS_S,
    W = KYN_AXIS_W,
    K = KYN_AXIS_K,
};

inline constexpr std::size_t kAxisCount = KYN_AXIS_COUNT;

// The axis' place in the ten-value arrays: X 0 ... K 9.
constexpr std::size_t index_of(Axis axis) noexcept {
    return static_cast<std::size_t>(std::countr_zero(static_cast<uint32_t>(axis)));
}

constexpr Axis axis_at(std::size_t index) noexcept { return static_cast<Axis>(1u << index); }

// The axis' letter in the card's command texts: 'X', 'Y', ... 'K'.
constexpr char letter_of(Axis axis) noexcept { return "XYZTUVRSWK"[index_of(axis)]; }

// The axis of a letter (upper or lower case), or nothing.
constexpr std::optional<Axis> axis_of_letter(char letter) noexcept {
    constexpr std::string_view letters = "XYZTUVRSWK";
    const char upper =
        letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
    const std::size_t index = letters.find(upper);
    if (index == std::string_view::npos) return std::nullopt;
    return axis_at(index);
}

// The axis of a single axis bit from data, or nothing for anything else.
constexpr std::optional<Axis> axis_of_bit(uint32_t bit) noexcept {
    if (bit == 0 || (bit & (bit - 1)) != 0 || (bit & ~uint32_t{KYN_ALL_AXES}) != 0) {
        return std::nullopt;
    }
    return static_cast<Axis>(bit);
}

// A set of axes: an axis mask that can only hold the ten axis bits.
class Axes {
public:
    constexpr Axes() noexcept = default;
    constexpr Axes(Axis axis) noexcept
        : bits_(static_cast<uint32_t>(axis)) {}  // NOLINT: a set of one

    static constexpr Axes all() noexcept { return from_bits_unchecked(KYN_ALL_AXES); }
    static constexpr Axes none() noexcept { return {}; }

    // A mask from data: nothing when it holds a bit outside the ten axes (the library's
    // KynInvalidAxis). An empty mask is a valid, empty set.
    static constexpr std::optional<Axes> from_mask(uint32_t mask) noexcept {
        if ((mask & ~uint32_t{KYN_ALL_AXES}) != 0) return std::nullopt;
        return from_bits_unchecked(mask);
    }

    // A mask from data, refused as the library refuses it: kyn::Error with KynInvalidAxis.
    static Axes checked(uint32_t mask) {
        const std::optional<Axes> axes = from_mask(mask);
        if (!axes) throw Error(make_error_code(Result::InvalidAxis), "kyn::Axes::checked");
        return *axes;
    }

    constexpr uint32_t mask() const noexcept { return bits_; }
    constexpr bool empty() const noexcept { return bits_ == 0; }
    constexpr std::size_t size() const noexcept {
        return static_cast<std::size_t>(std::popcount(bits_));
    }
    constexpr bool contains(Axis axis) const noexcept {
        return (bits_ & static_cast<uint32_t>(axis)) != 0;
    }

    constexpr Axes operator|(Axes other) const noexcept {
        return from_bits_unchecked(bits_ | other.bits_);
    }
    constexpr Axes operator&(Axes other) const noexcept {
        return from_bits_unchecked(bits_ & other.bits_);
    }
    constexpr Axes operator-(Axes other) const noexcept {
        return from_bits_unchecked(bits_ & ~other.bits_);
    }
    constexpr Axes &operator|=(Axes other) noexcept { return *this = *this | other; }
    constexpr Axes &operator&=(Axes other) noexcept { return *this = *this & other; }
    constexpr bool operator==(const Axes &) const noexcept = default;

    // Iterates the axes of the set in the card's order.
    class iterator {
    public:
        using value_type = Axis;
        using difference_type = std::ptrdiff_t;
        using iterator_category = std::forward_iterator_tag;

        constexpr iterator() noexcept = default;
        constexpr explicit iterator(uint32_t rest) noexcept : rest_(rest) {}
        constexpr Axis operator*() const noexcept {
            return static_cast<Axis>(rest_ & (~rest_ + 1));
        }
        constexpr iterator &operator++() noexcept {
            rest_ &= rest_ - 1;
            return *this;
        }
        constexpr iterator operator++(int) noexcept {
            iterator before = *this;
            ++*this;
            return before;
        }
        constexpr bool operator==(const iterator &) const noexcept = default;

    private:
        uint32_t rest_ = 0;
    };

    constexpr iterator begin() const noexcept { return iterator(bits_); }
    constexpr iterator end() const noexcept { return iterator(0); }

private:
    static constexpr Axes from_bits_unchecked(uint32_t bits) noexcept {
        Axes axes;
        axes.bits_ = bits;
        return axes;
    }

    uint32_t bits_ = 0;
};

constexpr Axes operator|(Axis a, Axis b) noexcept { return Axes(a) | Axes(b); }
constexpr Axes operator&(Axis a, Axis b) noexcept { return Axes(a) & Axes(b); }

// One value per axis, indexed by Axis; laid out as the C interface's ten-value arrays.
template <typename T>
class PerAxis {
public:
    constexpr PerAxis() noexcept = default;
    constexpr explicit PerAxis(const std::array<T, kAxisCount> &values) noexcept
        : values_(values) {}

    constexpr T &operator[](Axis axis) noexcept { return values_[index_of(axis)]; }
    constexpr const T &operator[](Axis axis) const noexcept { return values_[index_of(axis)]; }

    constexpr T *data() noexcept { return values_.data(); }
    constexpr const T *data() const noexcept { return values_.data(); }
    constexpr auto begin() noexcept { return values_.begin(); }
    constexpr auto end() noexcept { return values_.end(); }
    constexpr auto begin() const noexcept { return values_.begin(); }
    constexpr auto end() const noexcept { return values_.end(); }
    static constexpr std::size_t size() noexcept { return kAxisCount; }
    constexpr bool operator==(const PerAxis &) const = default;

private:
    std::array<T, kAxisCount> values_{};
};

// The values of a masked read: the axes read, and a value for each of them only.
// One axis of a masked result: a std::optional whose * and -> check, as value() does, so
// that reading an axis that was not read throws std::bad_optional_access rather than
// giving whatever the storage holds.
template <typename T>
class Reading : public std::optional<T> {
public:
    using std::optional<T>::optional;
    constexpr const T &operator*() const & { return this->value(); }
    constexpr T &operator*() & { return this->value(); }
    constexpr const T *operator->() const { return &this->value(); }
    constexpr T *operator->() { return &this->value(); }
};

template <typename T>
struct Masked {
    Axes axes;
    PerAxis<T> values;

    // The value of an axis of the set, or nothing for an axis that was not read.
    constexpr Reading<T> operator[](Axis axis) const noexcept {
        if (!axes.contains(axis)) return std::nullopt;
        return values[axis];
    }
};

// A motor and an encoder position taken in one reading.
struct Position {
    int32_t motor = 0;
    int32_t encoder = 0;
    constexpr bool operator==(const Position &) const = default;
};

enum class Direction : int32_t { Forward = 0, Reverse = 1 };
enum class HomeSource { Switch, Encoder };
enum class Path { Independent, Linear };
enum class Reference { Absolute, Relative };
// The prefix of a multi-axis text: "AA" (the ordinary forms) or "AM" (the Mt forms).
enum class Prefix { AA, AM };

// The reply area of a query, as the C interface fills it.
using ReplyBuffer = std::array<char, KYN_REPLY_SIZE>;

// ---- the card -------------------------------------------------------------------------------

// The owner of one open controller handle.
class Card {
public:
    using milliseconds = std::chrono::milliseconds;
    // Called after each confirmed block of a streamed program: bytes sent so far, and in all.
    using Progress = std::function<void(std::size_t sent, std::size_t total)>;

    // An empty card, owning nothing, as a moved-from one is.
    Card() noexcept = default;
    // Opens the device by name ("Kyn0", or "sim0" with the virtual card). Throws
    // std::system_error with the operating system's error when it does not open.
    explicit Card(std::string_view device) {
        std::error_code ec;
        handle_ = Open(device, ec);
        if (handle_ == nullptr) throw std::system_error(ec, "GetKynHandle");
    }
    // Opens without throwing: an empty Card and the operating system's error on failure.
    Card(std::string_view device, std::error_code &ec) noexcept : handle_(Open(device, ec)) {}
    // Takes over a handle opened through the C interface.
    static Card adopt(KynHandle handle) noexcept { return Card(handle); }

    Card(const Card &) = delete;
    Card &operator=(const Card &) = delete;
    Card(Card &&other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Card &operator=(Card &&other) noexcept {
        if (this != &other) {
            ResetHandle();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    ~Card() { ResetHandle(); }

    // Closes early; throws when the operating system reports the close as failed. The Card
    // is empty afterwards either way.
    void close() {
        std::error_code ec;
        close(ec);
        detail::Check(ec, "CloseKynHandle");
    }
    void close(std::error_code &ec) noexcept {
        const int32_t closed = handle_ == nullptr ? 0 : CloseKynHandle(handle_);
        handle_ = nullptr;
        ec = closed != 0 ? std::error_code{} : std::make_error_code(std::errc::bad_file_descriptor);
    }
    // Gives up ownership without closing.
    [[nodiscard]] KynHandle release() noexcept { return std::exchange(handle_, nullptr); }

    KynHandle native_handle() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != nullptr; }

    // ---- transport and identification ----

    // Sends one command text. Throws (KynInvalidParameter) for a text with an embedded NUL
    // or longer than 255 characters, which the card could never confirm.
    void send(std::string_view text) { detail::Check(SendChecked(text), "SendKynTextCommand"); }
    void send(std::string_view text, std::error_code &ec) noexcept { ec = SendChecked(text); }

    // Sends a query and returns its reply text (up to its terminator).
    std::string query(std::string_view text) {
        ReplyBuffer reply;
        return std::string(query(text, reply));
    }
    // The same into the caller's reply area; the view points into it.
    std::string_view query(std::string_view text, ReplyBuffer &reply) {
        std::error_code ec;
        const std::string_view answer = query(text, reply, ec);
        detail::Check(ec, "SendKynQueryCommand");
        return answer;
    }
    std::string_view query(std::string_view text, ReplyBuffer &reply,
                           std::error_code &ec) noexcept {
        reply[0] = '\0';
        TerminatedText<256> terminated;
        ec = terminated.Take(text);
        if (!ec) ec = CodeOf(SendKynQueryCommand(handle_, terminated.c_str(), reply.data()));
        return ec ? std::string_view{} : ReplyText(reply);
    }

    // The card's free-text description ("WY").
    std::string description() {
        ReplyBuffer reply;
        Throw(GetKynControllerDescription(handle_, reply.data()), "GetKynControllerDescription");
        return std::string(ReplyText(reply));
    }
    std::string driver_version() {
        std::array<char, KYN_DRIVER_VERSION_SIZE + 1> version{};
        if (GetKynDriverVersion(handle_, version.data()) == 0) {
            throw Error(
                handle_ == nullptr ? not_open_error() : make_error_code(Result::CommandFailed),
                "GetKynDriverVersion");
        }
        return std::string(version.data());
    }
    // The library's identification text.
    static std::string library_version() {
        std::array<char, 64> text{};
        GetKynDllVersion(text.data(), static_cast<int32_t>(text.size()));
        return std::string(text.data());
    }

    // ---- single-axis motion ----

    void move_to(Axis axis, int32_t position) {
        Throw(MoveKynAxisAbs(handle_, Bits(axis), position), "MoveKynAxisAbs");
    }
    void move_to(Axis axis, int32_t position, std::error_code &ec) noexcept {
        ec = CodeOf(MoveKynAxisAbs(handle_, Bits(axis), position));
    }
    void move_to(Axis axis, int32_t position, milliseconds timeout) {
        Throw(MoveKynAxisAbsWait(handle_, Bits(axis), position, Ms(timeout)), "MoveKynAxisAbsWait");
    }
    void move_to(Axis axis, int32_t position, milliseconds timeout, std::error_code &ec) noexcept {
        ec = CodeOf(MoveKynAxisAbsWait(handle_, Bits(axis), position, Ms(timeout)));
    }
    void move_by(Axis axis, int32_t distance) {
        Throw(MoveKynAxisRel(handle_, Bits(axis), distance), "MoveKynAxisRel");
    }
    void move_by(Axis axis, int32_t distance, std::error_code &ec) noexcept {
        ec = CodeOf(MoveKynAxisRel(handle_, Bits(axis), distance));
    }
    void move_by(Axis axis, int32_t distance, milliseconds timeout) {
        Throw(MoveKynAxisRelWait(handle_, Bits(axis), distance, Ms(timeout)), "MoveKynAxisRelWait");
    }
    void move_by(Axis axis, int32_t distance, milliseconds timeout, std::error_code &ec) noexcept {
        ec = CodeOf(MoveKynAxisRelWait(handle_, Bits(axis), distance, Ms(timeout)));
    }
    // Jogs at an integer or a fractional velocity until stopped.
    void jog(Axis axis, int32_t velocity) {
        Throw(MoveKynAxisIndefinite(handle_, Bits(axis), velocity), "MoveKynAxisIndefinite");
    }
    void jog(Axis axis, int32_t velocity, std::error_code &ec) noexcept {
        ec = CodeOf(MoveKynAxisIndefinite(handle_, Bits(axis), velocity));
    }
    void jog(Axis axis, double velocity) {
        Throw(MoveKynAxisFractional(handle_, Bits(axis), velocity), "MoveKynAxisFractional");
    }
    void jog(Axis axis, double velocity, std::error_code &ec) noexcept {
        ec = CodeOf(MoveKynAxisFractional(handle_, Bits(axis), velocity));
    }
    void step(Axis axis, Direction direction) {
        Throw(MoveKynAxisOneStep(handle_, Bits(axis), static_cast<int32_t>(direction)),
              "MoveKynAxisOneStep");
    }
    void step(Axis axis, Direction direction, std::error_code &ec) noexcept {
        ec = CodeOf(MoveKynAxisOneStep(handle_, Bits(axis), static_cast<int32_t>(direction)));
    }
    void stop(Axis axis) { Throw(StopKynAxis(handle_, Bits(axis)), "StopKynAxis"); }
    void stop(Axis axis, std::error_code &ec) noexcept {
        ec = CodeOf(StopKynAxis(handle_, Bits(axis)));
    }
    void stop_all() { Throw(StopAllKynAxes(handle_), "StopAllKynAxes"); }
    void stop_all(std::error_code &ec) noexcept { ec = CodeOf(StopAllKynAxes(handle_)); }
    // The emergency stop and the reset, each confirmed by the card within about five seconds.
    void kill() { Throw(KillAllKynMotion(handle_), "KillAllKynMotion"); }
    void kill(std::error_code &ec) noexcept { ec = CodeOf(KillAllKynMotion(handle_)); }
    void reset() { Throw(ResetKynController(handle_), "ResetKynController"); }
    void reset(std::error_code &ec) noexcept { ec = CodeOf(ResetKynController(handle_)); }

    // ---- several axes ----

    // Moves the axes of the set to (Absolute) or by (Relative) their values; the values of
    // other axes are not read. A time-out makes it the blocking form.
    void move(Axes axes, const PerAxis<int32_t> &values, Path path = Path::Independent,
              Reference reference = Reference::Absolute, Prefix prefix = Prefix::AA) {
        const MultiAxisMove &form = MultiAxisForm(path, reference, prefix);
        Throw(form.move(handle_, axes.mask(), values.data()), form.name);
    }
    void move(Axes axes, const PerAxis<int32_t> &values, Path path, Reference reference,
              Prefix prefix, std::error_code &ec) noexcept {
        ec = CodeOf(
            MultiAxisForm(path, reference, prefix).move(handle_, axes.mask(), values.data()));
    }
    void move(Axes axes, const PerAxis<int32_t> &values, milliseconds timeout,
              Path path = Path::Independent, Reference reference = Reference::Absolute,
              Prefix prefix = Prefix::AA) {
        const MultiAxisMove &form = MultiAxisForm(path, reference, prefix);
        Throw(form.wait(handle_, axes.mask(), values.data(), Ms(timeout)), form.wait_name);
    }
    void move(Axes axes, const PerAxis<int32_t> &values, milliseconds timeout, Path path,
              Reference reference, Prefix prefix, std::error_code &ec) noexcept {
        ec = CodeOf(MultiAxisForm(path, reference, prefix)
                        .wait(handle_, axes.mask(), values.data(), Ms(timeout)));
    }

    // ---- homing and limits ----

    // Jogs towards the limit at velocity until the card reports it, or times out (and stops).
    void find_limit(Axis axis, Direction direction, int32_t velocity, milliseconds timeout) {
        const bool forward = direction == Direction::Forward;
        Throw(FindLimit(axis, direction, velocity, timeout),
              forward ? "FindKynAxisFwdLimit" : "FindKynAxisRevLimit");
    }
    void find_limit(Axis axis, Direction direction, int32_t velocity, milliseconds timeout,
                    std::error_code &ec) noexcept {
        ec = CodeOf(FindLimit(axis, direction, velocity, timeout));
    }
    // Homes on the switch or the encoder index; position is what the home becomes.
    void home(Axis axis, HomeSource source, Direction direction, int32_t position) {
        const HomeForm &form = HomeFormOf(source, direction);
        Throw(form.home(handle_, Bits(axis), position), form.name);
    }
    void home(Axis axis, HomeSource source, Direction direction, int32_t position,
              std::error_code &ec) noexcept {
        ec = CodeOf(HomeFormOf(source, direction).home(handle_, Bits(axis), position));
    }
    void home(Axis axis, HomeSource source, Direction direction, int32_t position,
              milliseconds timeout) {
        const HomeForm &form = HomeFormOf(source, direction);
        Throw(form.wait(handle_, Bits(axis), position, Ms(timeout)), form.wait_name);
    }
    void home(Axis axis, HomeSource source, Direction direction, int32_t position,
              milliseconds timeout, std::error_code &ec) noexcept {
        ec = CodeOf(HomeFormOf(source, direction).wait(handle_, Bits(axis), position, Ms(timeout)));
    }

    // ---- positions ----

    int32_t motor_position(Axis axis) {
        return Read<int32_t>(GetKynAxisMotorPosition, Bits(axis), "GetKynAxisMotorPosition");
    }
    int32_t motor_position(Axis axis, std::error_code &ec) noexcept {
        return Read<int32_t>(GetKynAxisMotorPosition, Bits(axis), ec);
    }
    int32_t encoder_position(Axis axis) {
        return Read<int32_t>(GetKynAxisEncoderPosition, Bits(axis), "GetKynAxisEncoderPosition");
    }
    int32_t encoder_position(Axis axis, std::error_code &ec) noexcept {
        return Read<int32_t>(GetKynAxisEncoderPosition, Bits(axis), ec);
    }
    PerAxis<int32_t> motor_positions() { return ReadAll(GetMotorPositions, "GetMotorPositions"); }
    PerAxis<int32_t> motor_positions(std::error_code &ec) noexcept {
        return ReadAll(GetMotorPositions, ec);
    }
    PerAxis<int32_t> encoder_positions() {
        return ReadAll(GetEncoderPositions, "GetEncoderPositions");
    }
    PerAxis<int32_t> encoder_positions(std::error_code &ec) noexcept {
        return ReadAll(GetEncoderPositions, ec);
    }
    Masked<int32_t> motor_positions(Axes axes) {
        return ReadMasked(GetSelectedKynMotorPositions, axes, "GetSelectedKynMotorPositions");
    }
    Masked<int32_t> motor_positions(Axes axes, std::error_code &ec) noexcept {
        return ReadMasked(GetSelectedKynMotorPositions, axes, ec);
    }
    Masked<int32_t> encoder_positions(Axes axes) {
        return ReadMasked(GetSelectedKynEncoderPositions, axes, "GetSelectedKynEncoderPositions");
    }
    Masked<int32_t> encoder_positions(Axes axes, std::error_code &ec) noexcept {
        return ReadMasked(GetSelectedKynEncoderPositions, axes, ec);
    }
    // Motor and encoder positions of all axes from one reading.
    PerAxis<Position> positions() {
        std::error_code ec;
        PerAxis<Position> result = positions(ec);
        detail::Check(ec, "GetPositionData");
        return result;
    }
    PerAxis<Position> positions(std::error_code &ec) noexcept {
        std::array<int32_t, 2 * kAxisCount> pairs{};
        ec = CodeOf(GetPositionData(handle_, pairs.data()));
        PerAxis<Position> result;
        for (std::size_t i = 0; i < kAxisCount; ++i) {
            result[axis_at(i)] = {pairs[2 * i], pairs[2 * i + 1]};
        }
        return result;
    }
    int32_t absolute_encoder_position(Axis axis) {
        return Read<int32_t>(GetKynAxisAbsoluteEncoderPosition, Bits(axis),
                             "GetKynAxisAbsoluteEncoderPosition");
    }
    int32_t absolute_encoder_position(Axis axis, std::error_code &ec) noexcept {
        return Read<int32_t>(GetKynAxisAbsoluteEncoderPosition, Bits(axis), ec);
    }
    PerAxis<int32_t> absolute_encoder_positions() {
        return ReadAll(GetAbsoluteEncoderPositions, "GetAbsoluteEncoderPositions");
    }
    PerAxis<int32_t> absolute_encoder_positions(std::error_code &ec) noexcept {
        return ReadAll(GetAbsoluteEncoderPositions, ec);
    }

    // ---- flags and sensors ----

    // The done, limit and slip words as sets of axes (their bits above the ten axes dropped).
    Axes done_flags() { return AxesOf(ReadWord(GetAllKynDoneFlags, "GetAllKynDoneFlags")); }
    Axes done_flags(std::error_code &ec) noexcept {
        return AxesOf(ReadWord(GetAllKynDoneFlags, ec));
    }
    // GetAllKynLimitFlags returns the word itself rather than a result: the library cannot
    // tell a failed read from a clear word (both read 0), so only a card that is not open
    // is an error here.
    Axes limit_flags() {
        std::error_code ec;
        const Axes flags = limit_flags(ec);
        detail::Check(ec, "GetAllKynLimitFlags");
        return flags;
    }
    Axes limit_flags(std::error_code &ec) noexcept {
        uint32_t word = 0;
        // The word it returns is the word it stores.
        const uint32_t returned = GetAllKynLimitFlags(handle_, &word);
        ec = handle_ == nullptr ? not_open_error() : std::error_code{};
        return AxesOf(returned);
    }
    Axes slip_flags() { return AxesOf(ReadWord(GetAllKynSlipFlags, "GetAllKynSlipFlags")); }
    Axes slip_flags(std::error_code &ec) noexcept {
        return AxesOf(ReadWord(GetAllKynSlipFlags, ec));
    }
    // The controller flags word, passed through as the card keeps it.
    uint32_t controller_flags() { return ReadWord(GetKynControllerFlags, "GetKynControllerFlags"); }
    uint32_t controller_flags(std::error_code &ec) noexcept {
        return ReadWord(GetKynControllerFlags, ec);
    }
    void clear_done_flags(Axes axes) {
        Throw(ClrKynDoneFlags(handle_, axes.mask()), "ClrKynDoneFlags");
    }
    void clear_done_flags(Axes axes, std::error_code &ec) noexcept {
        ec = CodeOf(ClrKynDoneFlags(handle_, axes.mask()));
    }
    void clear_limit_flags(Axes axes) {
        Throw(ClrKynLimitFlags(handle_, axes.mask()), "ClrKynLimitFlags");
    }
    void clear_limit_flags(Axes axes, std::error_code &ec) noexcept {
        ec = CodeOf(ClrKynLimitFlags(handle_, axes.mask()));
    }
    void clear_slip_flags(Axes axes) {
        Throw(ClrKynSlipFlags(handle_, axes.mask()), "ClrKynSlipFlags");
    }
    void clear_slip_flags(Axes axes, std::error_code &ec) noexcept {
        ec = CodeOf(ClrKynSlipFlags(handle_, axes.mask()));
    }
    void clear_controller_flags(uint32_t mask) {
        Throw(ClrKynControllerFlags(handle_, mask), "ClrKynControllerFlags");
    }
    void clear_controller_flags(uint32_t mask, std::error_code &ec) noexcept {
        ec = CodeOf(ClrKynControllerFlags(handle_, mask));
    }
    bool done(Axis axis) {
        return Read<int32_t>(GetKynAxisDoneFlag, Bits(axis), "GetKynAxisDoneFlag") != 0;
    }
    bool done(Axis axis, std::error_code &ec) noexcept {
        return Read<int32_t>(GetKynAxisDoneFlag, Bits(axis), ec) != 0;
    }
    bool at_limit(Axis axis) {
        return Read<int32_t>(GetKynAxisLimitFlag, Bits(axis), "GetKynAxisLimitFlag") != 0;
    }
    bool at_limit(Axis axis, std::error_code &ec) noexcept {
        return Read<int32_t>(GetKynAxisLimitFlag, Bits(axis), ec) != 0;
    }
    bool slipped(Axis axis) {
        return Read<int32_t>(GetKynAxisSlipFlag, Bits(axis), "GetKynAxisSlipFlag") != 0;
    }
    bool slipped(Axis axis, std::error_code &ec) noexcept {
        return Read<int32_t>(GetKynAxisSlipFlag, Bits(axis), ec) != 0;
    }
    // The composite axis and encoder status words (bits as kynvarlex.h describes them).
    uint32_t axis_status(Axis axis) {
        return Read<uint32_t>(GetKynAxisFlags, Bits(axis), "GetKynAxisFlags");
    }
    uint32_t axis_status(Axis axis, std::error_code &ec) noexcept {
        return Read<uint32_t>(GetKynAxisFlags, Bits(axis), ec);
    }
    uint32_t encoder_status(Axis axis) {
        return Read<uint32_t>(GetKynEncoderFlags, Bits(axis), "GetKynEncoderFlags");
    }
    uint32_t encoder_status(Axis axis, std::error_code &ec) noexcept {
        return Read<uint32_t>(GetKynEncoderFlags, Bits(axis), ec);
    }
    uint32_t limit_sensors() { return ReadWord(GetKynLimitSensors, "GetKynLimitSensors"); }
    uint32_t limit_sensors(std::error_code &ec) noexcept {
        return ReadWord(GetKynLimitSensors, ec);
    }
    // The axes whose home input shows home.
    Axes home_sensors() { return AxesOf(ReadWord(GetKynHomeSensors, "GetKynHomeSensors")); }
    Axes home_sensors(std::error_code &ec) noexcept {
        return AxesOf(ReadWord(GetKynHomeSensors, ec));
    }

    // ---- parameter readback ----

    int32_t velocity(Axis axis) {
        return Read<int32_t>(GetKynAxisVelocity, Bits(axis), "GetKynAxisVelocity");
    }
    int32_t velocity(Axis axis, std::error_code &ec) noexcept {
        return Read<int32_t>(GetKynAxisVelocity, Bits(axis), ec);
    }
    Masked<int32_t> velocities(Axes axes = Axes::all()) {
        return ReadMasked(GetSelectedKynVelocities, axes, "GetSelectedKynVelocities");
    }
    Masked<int32_t> velocities(Axes axes, std::error_code &ec) noexcept {
        return ReadMasked(GetSelectedKynVelocities, axes, ec);
    }
    int32_t acceleration(Axis axis) {
        return Read<int32_t>(GetKynAxisAcceleration, Bits(axis), "GetKynAxisAcceleration");
    }
    int32_t acceleration(Axis axis, std::error_code &ec) noexcept {
        return Read<int32_t>(GetKynAxisAcceleration, Bits(axis), ec);
    }
    Masked<int32_t> accelerations(Axes axes = Axes::all()) {
        return ReadMasked(GetSelectedKynAccelerations, axes, "GetSelectedKynAccelerations");
    }
    Masked<int32_t> accelerations(Axes axes, std::error_code &ec) noexcept {
        return ReadMasked(GetSelectedKynAccelerations, axes, ec);
    }

    // ---- motion profile ----

    void set_position(Axis axis, int32_t position) {
        Throw(SetKynAxisPosition(handle_, Bits(axis), position), "SetKynAxisPosition");
    }
    void set_position(Axis axis, int32_t position, std::error_code &ec) noexcept {
        ec = CodeOf(SetKynAxisPosition(handle_, Bits(axis), position));
    }
    void set_base_velocity(Axis axis, int32_t velocity) {
        Throw(SetKynAxisBaseVelocity(handle_, Bits(axis), velocity), "SetKynAxisBaseVelocity");
    }
    void set_base_velocity(Axis axis, int32_t velocity, std::error_code &ec) noexcept {
        ec = CodeOf(SetKynAxisBaseVelocity(handle_, Bits(axis), velocity));
    }
    void set_velocity(Axis axis, int32_t velocity) {
        Throw(SetKynAxisVelocity(handle_, Bits(axis), velocity), "SetKynAxisVelocity");
    }
    void set_velocity(Axis axis, int32_t velocity, std::error_code &ec) noexcept {
        ec = CodeOf(SetKynAxisVelocity(handle_, Bits(axis), velocity));
    }
    void set_acceleration(Axis axis, int32_t acceleration) {
        Throw(SetKynAxisAcceleration(handle_, Bits(axis), acceleration), "SetKynAxisAcceleration");
    }
    void set_acceleration(Axis axis, int32_t acceleration, std::error_code &ec) noexcept {
        ec = CodeOf(SetKynAxisAcceleration(handle_, Bits(axis), acceleration));
    }
    // Ramps for one axis, or for all axes at once where the card has a text for that (pass
    // Axes::all()); any other set is refused as the C call refuses it.
    void select_cosine_ramp(Axes axes) {
        Throw(SelectKynCosineRamp(handle_, Signed(axes)), "SelectKynCosineRamp");
    }
    void select_cosine_ramp(Axes axes, std::error_code &ec) noexcept {
        ec = CodeOf(SelectKynCosineRamp(handle_, Signed(axes)));
    }
    void select_linear_ramp(Axes axes) {
        Throw(SelectKynLinearRamp(handle_, Signed(axes)), "SelectKynLinearRamp");
    }
    void select_linear_ramp(Axes axes, std::error_code &ec) noexcept {
        ec = CodeOf(SelectKynLinearRamp(handle_, Signed(axes)));
    }
    void select_parabolic_ramp(Axes axes, int32_t factor) {
        Throw(SelectKynParabolicRamp(handle_, Signed(axes), factor), "SelectKynParabolicRamp");
    }
    void select_parabolic_ramp(Axes axes, int32_t factor, std::error_code &ec) noexcept {
        ec = CodeOf(SelectKynParabolicRamp(handle_, Signed(axes), factor));
    }
    void select_s_curve_ramp(Axis axis, int32_t factor) {
        Throw(SelectKynSCurveRamp(handle_, Bits(axis), factor), "SelectKynSCurveRamp");
    }
    void select_s_curve_ramp(Axis axis, int32_t factor, std::error_code &ec) noexcept {
        ec = CodeOf(SelectKynSCurveRamp(handle_, Bits(axis), factor));
    }

    // ---- encoder and closed loop ----

    void enable_slip_detection(Axis axis) {
        Throw(EnableKynSlipDetection(handle_, Bits(axis)), "EnableKynSlipDetection");
    }
    void enable_slip_detection(Axis axis, std::error_code &ec) noexcept {
        ec = CodeOf(EnableKynSlipDetection(handle_, Bits(axis)));
    }
    void set_position_hold(Axis axis, bool on) {
        Throw(SetKynEncoderHoldMode(handle_, Bits(axis), on ? 1 : 0), "SetKynEncoderHoldMode");
    }
    void set_position_hold(Axis axis, bool on, std::error_code &ec) noexcept {
        ec = CodeOf(SetKynEncoderHoldMode(handle_, Bits(axis), on ? 1 : 0));
    }
    void set_encoder_ratio(Axis axis, int32_t first, int32_t second) {
        Throw(SetKynEncoderRatio(handle_, Bits(axis), first, second), "SetKynEncoderRatio");
    }
    void set_encoder_ratio(Axis axis, int32_t first, int32_t second, std::error_code &ec) noexcept {
        ec = CodeOf(SetKynEncoderRatio(handle_, Bits(axis), first, second));
    }
    void set_hold_dead_band(Axis axis, int32_t dead_band) {
        Throw(SetKynHoldDeadBand(handle_, Bits(axis), dead_band), "SetKynHoldDeadBand");
    }
    void set_hold_dead_band(Axis axis, int32_t dead_band, std::error_code &ec) noexcept {
        ec = CodeOf(SetKynHoldDeadBand(handle_, Bits(axis), dead_band));
    }
    void set_slip_tolerance(Axis axis, int32_t tolerance) {
        Throw(SetKynEncoderSlipTolerance(handle_, Bits(axis), tolerance),
              "SetKynEncoderSlipTolerance");
    }
    void set_slip_tolerance(Axis axis, int32_t tolerance, std::error_code &ec) noexcept {
        ec = CodeOf(SetKynEncoderSlipTolerance(handle_, Bits(axis), tolerance));
    }
    void set_hold_gain(Axis axis, int32_t gain) {
        Throw(SetKynHoldGain(handle_, Bits(axis), gain), "SetKynHoldGain");
    }
    void set_hold_gain(Axis axis, int32_t gain, std::error_code &ec) noexcept {
        ec = CodeOf(SetKynHoldGain(handle_, Bits(axis), gain));
    }
    void set_hold_velocity(Axis axis, int32_t velocity) {
        Throw(SetKynHoldVelocity(handle_, Bits(axis), velocity), "SetKynHoldVelocity");
    }
    void set_hold_velocity(Axis axis, int32_t velocity, std::error_code &ec) noexcept {
        ec = CodeOf(SetKynHoldVelocity(handle_, Bits(axis), velocity));
    }

    // ---- limit and home inputs ----

    // Home is where the switch closes (true) or opens (false).
    void set_home_switch_closed(Axis axis, bool closed) {
        Throw(HomeSwitch(axis, closed),
              closed ? "DefineKynHomeAsSwitchClosed" : "DefineKynHomeAsSwitchOpen");
    }
    void set_home_switch_closed(Axis axis, bool closed, std::error_code &ec) noexcept {
        ec = CodeOf(HomeSwitch(axis, closed));
    }
    void set_overtravel_detect(Axis axis, bool on) {
        Throw(SetKynAxisOvertravelDetect(handle_, Bits(axis), on ? 1 : 0),
              "SetKynAxisOvertravelDetect");
    }
    void set_overtravel_detect(Axis axis, bool on, std::error_code &ec) noexcept {
        ec = CodeOf(SetKynAxisOvertravelDetect(handle_, Bits(axis), on ? 1 : 0));
    }
    void set_limit_polarity_high(Axis axis, bool high) {
        Throw(ConfigureKynAxisLimitInput(handle_, Bits(axis), high ? 1 : 0),
              "ConfigureKynAxisLimitInput");
    }
    void set_limit_polarity_high(Axis axis, bool high, std::error_code &ec) noexcept {
        ec = CodeOf(ConfigureKynAxisLimitInput(handle_, Bits(axis), high ? 1 : 0));
    }
    void set_soft_limits(Axis axis, bool on) {
        Throw(SetKynSoftLimitsMode(handle_, Bits(axis), on ? 1 : 0), "SetKynSoftLimitsMode");
    }
    void set_soft_limits(Axis axis, bool on, std::error_code &ec) noexcept {
        ec = CodeOf(SetKynSoftLimitsMode(handle_, Bits(axis), on ? 1 : 0));
    }

    // ---- I/O bits and auxiliary outputs ----

    uint32_t io_config() { return ReadWord(GetKynIOBitConfig, "GetKynIOBitConfig"); }
    uint32_t io_config(std::error_code &ec) noexcept { return ReadWord(GetKynIOBitConfig, ec); }
    void configure_io(uint16_t config) {
        Throw(ConfigureAllKynIOBits(handle_, config), "ConfigureAllKynIOBits");
    }
    void configure_io(uint16_t config, std::error_code &ec) noexcept {
        ec = CodeOf(ConfigureAllKynIOBits(handle_, config));
    }
    uint16_t io_bits() {
        return static_cast<uint16_t>(ReadWord(GetAllKynIOBits, "GetAllKynIOBits"));
    }
    uint16_t io_bits(std::error_code &ec) noexcept {
        return static_cast<uint16_t>(ReadWord(GetAllKynIOBits, ec));
    }
    void set_io_bits(uint16_t bits) { Throw(SetAllKynIOBits(handle_, bits), "SetAllKynIOBits"); }
    void set_io_bits(uint16_t bits, std::error_code &ec) noexcept {
        ec = CodeOf(SetAllKynIOBits(handle_, bits));
    }
    bool io_bit(int32_t index) { return Read<int32_t>(GetKynIOBit, index, "GetKynIOBit") != 0; }
    bool io_bit(int32_t index, std::error_code &ec) noexcept {
        return Read<int32_t>(GetKynIOBit, index, ec) != 0;
    }
    void set_io_bit(int32_t index, bool level) {
        Throw(SetKynIOBit(handle_, index, level ? 1 : 0), "SetKynIOBit");
    }
    void set_io_bit(int32_t index, bool level, std::error_code &ec) noexcept {
        ec = CodeOf(SetKynIOBit(handle_, index, level ? 1 : 0));
    }
    void set_aux_auto_mode(Axis axis, bool on) {
        Throw(EnableKynAxisAuxOutAutoMode(handle_, Bits(axis), on ? 1 : 0),
              "EnableKynAxisAuxOutAutoMode");
    }
    void set_aux_auto_mode(Axis axis, bool on, std::error_code &ec) noexcept {
        ec = CodeOf(EnableKynAxisAuxOutAutoMode(handle_, Bits(axis), on ? 1 : 0));
    }
    void set_aux_settle_time(Axis axis, int32_t settle_time) {
        Throw(SetKynAxisAuxOutSettleTime(handle_, Bits(axis), settle_time),
              "SetKynAxisAuxOutSettleTime");
    }
    void set_aux_settle_time(Axis axis, int32_t settle_time, std::error_code &ec) noexcept {
        ec = CodeOf(SetKynAxisAuxOutSettleTime(handle_, Bits(axis), settle_time));
    }
    void set_aux_output(Axis axis, bool on) {
        Throw(SetKynAxisAuxOutBit(handle_, Bits(axis), on ? 1 : 0), "SetKynAxisAuxOutBit");
    }
    void set_aux_output(Axis axis, bool on, std::error_code &ec) noexcept {
        ec = CodeOf(SetKynAxisAuxOutBit(handle_, Bits(axis), on ? 1 : 0));
    }
    void set_aux_outputs(Axes axes, bool on) {
        Throw(SetSelectedKynAuxOutBits(handle_, axes.mask(), on ? 1 : 0),
              "SetSelectedKynAuxOutBits");
    }
    void set_aux_outputs(Axes axes, bool on, std::error_code &ec) noexcept {
        ec = CodeOf(SetSelectedKynAuxOutBits(handle_, axes.mask(), on ? 1 : 0));
    }

    // ---- bulk streaming ----

    // The free space of the ordinary command queue, as the driver reports it.
    int32_t command_buffer_free() noexcept { return GetCmdBufferFree(handle_); }
    // True while commands go to the bulk buffer.
    bool bulk_buffer_selected() {
        int32_t mode = 1;
        Throw(KYN_GetCommandBufferSelection(handle_, &mode), "KYN_GetCommandBufferSelection");
        return mode == 0;
    }
    void select_command_buffer() {
        Throw(KYN_SetCommandBuffer(handle_, 1, 0), "KYN_SetCommandBuffer");
    }
    // Selects the bulk buffer, with a size of 1024 to 500000 bytes or 0 for the card's own.
    void select_bulk_buffer(int32_t size = 0) {
        Throw(KYN_SetCommandBuffer(handle_, 0, size), "KYN_SetCommandBuffer");
    }
    int32_t bulk_free_space() {
        return ReadWord<int32_t>(KYN_GetBigBufferFreeSpace, "KYN_GetBigBufferFreeSpace");
    }
    int32_t bulk_free_space(std::error_code &ec) noexcept {
        return ReadWord<int32_t>(KYN_GetBigBufferFreeSpace, ec);
    }
    void flush_bulk_buffer() { Throw(KYN_FlushBigBuffer(handle_), "KYN_FlushBigBuffer"); }
    void flush_bulk_buffer(std::error_code &ec) noexcept {
        ec = CodeOf(KYN_FlushBigBuffer(handle_));
    }
    // Sends one block (1 to 500000 bytes); the driver confirms it through a one-byte count,
    // so blocks of 256 bytes or more cannot be confirmed (see stream_program).
    void send_block(std::span<const char> block) {
        std::error_code ec;
        send_block(block, ec);
        detail::Check(ec, "KYN_BigBufferSendBlock");
    }
    void send_block(std::span<const char> block, std::error_code &ec) noexcept {
        if (block.size() > static_cast<std::size_t>(INT32_MAX)) {
            ec = make_error_code(Result::InvalidParameter);
            return;
        }
        int32_t accepted = 0;
        ec = CodeOf(KYN_BigBufferSendBlock(handle_, block.data(),
                                           static_cast<int32_t>(block.size()), &accepted));
    }

    // The largest block the driver's one-byte accepted count can confirm.
    static constexpr std::size_t kLargestConfirmedBlock = 255;

    // Streams a program of any length through the bulk buffer in blocks the driver can
    // confirm, each cut after a line end where one falls in the block. Calls progress after
    // each block; stops at the first block that is not confirmed (the bytes sent before it
    // are reported through progress).
    void stream_program(std::string_view program, const Progress &progress = {}) {
        std::error_code ec;
        stream_program(program, progress, ec);
        detail::Check(ec, "KYN_BigBufferSendBlock");
    }
    void stream_program(std::string_view program, const Progress &progress,
                        std::error_code &ec) noexcept {
        ec.clear();
        std::size_t sent = 0;
        while (sent < program.size() && !ec) {
            const std::size_t length = NextBlockLength(program.substr(sent));
            send_block(std::span<const char>(program.data() + sent, length), ec);
            if (ec) break;
            sent += length;
            if (progress) progress(sent, program.size());
        }
    }

private:
    explicit Card(KynHandle handle) noexcept : handle_(handle) {}

    // Device names longer than the library takes are refused here, so that the open cannot
    // reach the system with a name cut short; a name with an embedded NUL likewise.
    static KynHandle Open(std::string_view device, std::error_code &ec) noexcept {
        TerminatedText<KYN_DEVICE_NAME_MAX + 1> name;
        if (name.Take(device)) {
            ec = std::make_error_code(std::errc::invalid_argument);
            return nullptr;
        }
        KynHandle handle = GetKynHandle(name.c_str());
        ec = handle == nullptr ? LastOpenError() : std::error_code{};
        return handle;
    }
    static std::error_code LastOpenError() noexcept {
#if defined(_WIN32)
        const int error = static_cast<int>(GetLastError());
        return {error != 0 ? error : 2 /* the file was not found */, std::system_category()};
#else
        const int error = errno;
        return {error != 0 ? error : ENODEV, std::generic_category()};
#endif
    }

    void ResetHandle() noexcept {
        if (handle_ != nullptr) CloseKynHandle(handle_);
        handle_ = nullptr;
    }

    // A NUL-terminated copy of a view, refused (KynInvalidParameter) when it holds a NUL or
    // does not fit before the terminator.
    template <std::size_t Capacity>
    class TerminatedText {
    public:
        std::error_code Take(std::string_view text) noexcept {
            if (text.size() >= Capacity || text.find('\0') != std::string_view::npos) {
                return make_error_code(Result::InvalidParameter);
            }
            std::memcpy(storage_.data(), text.data(), text.size());
            storage_[text.size()] = '\0';
            return {};
        }
        const char *c_str() const noexcept { return storage_.data(); }

    private:
        std::array<char, Capacity> storage_{};
    };

    // A text the card's one-byte count can confirm: at most 255 characters.
    std::error_code SendChecked(std::string_view text) noexcept {
        TerminatedText<256> terminated;
        if (std::error_code refused = terminated.Take(text)) return refused;
        return CodeOf(SendKynTextCommand(handle_, terminated.c_str()));
    }

    static std::string_view ReplyText(const ReplyBuffer &reply) noexcept {
        const void *end = std::memchr(reply.data(), '\0', reply.size());
        return {reply.data(), end == nullptr ? reply.size()
                                             : static_cast<std::size_t>(
                                                   static_cast<const char *>(end) - reply.data())};
    }

    static std::size_t NextBlockLength(std::string_view rest) noexcept {
        if (rest.size() <= kLargestConfirmedBlock) return rest.size();
        const std::size_t line_end = rest.substr(0, kLargestConfirmedBlock).find_last_of('\n');
        return line_end == std::string_view::npos ? kLargestConfirmedBlock : line_end + 1;
    }

    static int32_t Bits(Axis axis) noexcept { return static_cast<int32_t>(axis); }
    static int32_t Signed(Axes axes) noexcept { return static_cast<int32_t>(axes.mask()); }
    static int32_t Ms(milliseconds timeout) noexcept {
        const auto count = timeout.count();
        return count > INT32_MAX   ? INT32_MAX
               : count < INT32_MIN ? INT32_MIN
                                   : static_cast<int32_t>(count);
    }
    static Axes AxesOf(uint32_t word) noexcept {
        return *Axes::from_mask(word & uint32_t{KYN_ALL_AXES});
    }
    // A call on an empty card reaches the library with a null handle, which the driver
    // refuses; it is reported as what it is.
    std::error_code CodeOf(int32_t result) const noexcept {
        return handle_ == nullptr ? not_open_error() : detail::CodeOf(result);
    }
    void Throw(int32_t result, const char *call) const { detail::Check(CodeOf(result), call); }

    template <typename T, typename Arg, typename Fn>
    T Read(Fn fn, Arg arg, const char *call) {
        T value{};
        Throw(fn(handle_, arg, &value), call);
        return value;
    }
    template <typename T, typename Arg, typename Fn>
    T Read(Fn fn, Arg arg, std::error_code &ec) noexcept {
        T value{};
        ec = CodeOf(fn(handle_, arg, &value));
        return value;
    }
    template <typename T = uint32_t, typename Fn>
    T ReadWord(Fn fn, const char *call) {
        T value{};
        Throw(fn(handle_, &value), call);
        return value;
    }
    template <typename T = uint32_t, typename Fn>
    T ReadWord(Fn fn, std::error_code &ec) noexcept {
        T value{};
        ec = CodeOf(fn(handle_, &value));
        return value;
    }
    template <typename Fn>
    PerAxis<int32_t> ReadAll(Fn fn, const char *call) {
        PerAxis<int32_t> values;
        Throw(fn(handle_, values.data()), call);
        return values;
    }
    template <typename Fn>
    PerAxis<int32_t> ReadAll(Fn fn, std::error_code &ec) noexcept {
        PerAxis<int32_t> values;
        ec = CodeOf(fn(handle_, values.data()));
        return values;
    }
    template <typename Fn>
    Masked<int32_t> ReadMasked(Fn fn, Axes axes, const char *call) {
        std::error_code ec;
        Masked<int32_t> result = ReadMasked(fn, axes, ec);
        detail::Check(ec, call);
        return result;
    }
    template <typename Fn>
    Masked<int32_t> ReadMasked(Fn fn, Axes axes, std::error_code &ec) noexcept {
        Masked<int32_t> result{axes, {}};
        ec = CodeOf(fn(handle_, axes.mask(), result.values.data()));
        if (ec) result.axes = Axes::none();
        return result;
    }

    int32_t FindLimit(Axis axis, Direction direction, int32_t velocity,
                      milliseconds timeout) noexcept {
        return direction == Direction::Forward
                   ? FindKynAxisFwdLimit(handle_, Bits(axis), velocity, Ms(timeout))
                   : FindKynAxisRevLimit(handle_, Bits(axis), velocity, Ms(timeout));
    }
    int32_t HomeSwitch(Axis axis, bool closed) noexcept {
        return closed ? DefineKynHomeAsSwitchClosed(handle_, Bits(axis))
                      : DefineKynHomeAsSwitchOpen(handle_, Bits(axis));
    }

    struct MultiAxisMove {
        int32_t(KYN_CALL *move)(KynHandle, uint32_t, const int32_t *);
        int32_t(KYN_CALL *wait)(KynHandle, uint32_t, const int32_t *, int32_t);
        const char *name;
        const char *wait_name;
    };
    // The sixteen multi-axis exports, by path, reference and prefix.
    static const MultiAxisMove &MultiAxisForm(Path path, Reference reference,
                                              Prefix prefix) noexcept {
        static constexpr MultiAxisMove kForms[8] = {
            {MoveKynIndependentAbs, MoveKynIndependentAbsWait, "MoveKynIndependentAbs",
             "MoveKynIndependentAbsWait"},
            {MoveKynIndependentRel, MoveKynIndependentRelWait, "MoveKynIndependentRel",
             "MoveKynIndependentRelWait"},
            {MoveKynLinearAbs, MoveKynLinearAbsWait, "MoveKynLinearAbs", "MoveKynLinearAbsWait"},
            {MoveKynLinearRel, MoveKynLinearRelWait, "MoveKynLinearRel", "MoveKynLinearRelWait"},
            {MoveKynIndependentAbsMt, MoveKynIndependentAbsMtWait, "MoveKynIndependentAbsMt",
             "MoveKynIndependentAbsMtWait"},
            {MoveKynIndependentRelMt, MoveKynIndependentRelMtWait, "MoveKynIndependentRelMt",
             "MoveKynIndependentRelMtWait"},
            {MoveKynLinearAbsMt, MoveKynLinearAbsMtWait, "MoveKynLinearAbsMt",
             "MoveKynLinearAbsMtWait"},
            {MoveKynLinearRelMt, MoveKynLinearRelMtWait, "MoveKynLinearRelMt",
             "MoveKynLinearRelMtWait"},
        };
        const std::size_t index = (prefix == Prefix::AM ? 4u : 0u) +
                                  (path == Path::Linear ? 2u : 0u) +
                                  (reference == Reference::Relative ? 1u : 0u);
        return kForms[index];
    }

    struct HomeForm {
        int32_t(KYN_CALL *home)(KynHandle, int32_t, int32_t);
        int32_t(KYN_CALL *wait)(KynHandle, int32_t, int32_t, int32_t);
        const char *name;
        const char *wait_name;
    };
    // The eight homing exports, by source and direction.
    static const HomeForm &HomeFormOf(HomeSource source, Direction direction) noexcept {
        static constexpr HomeForm kForms[4] = {
            {HomeKynAxisFwdUseSwitch, HomeKynAxisFwdUseSwitchWait, "HomeKynAxisFwdUseSwitch",
             "HomeKynAxisFwdUseSwitchWait"},
            {HomeKynAxisRevUseSwitch, HomeKynAxisRevUseSwitchWait, "HomeKynAxisRevUseSwitch",
             "HomeKynAxisRevUseSwitchWait"},
            {HomeKynAxisFwdUseEncoder, HomeKynAxisFwdUseEncoderWait, "HomeKynAxisFwdUseEncoder",
             "HomeKynAxisFwdUseEncoderWait"},
            {HomeKynAxisRevUseEncoder, HomeKynAxisRevUseEncoderWait, "HomeKynAxisRevUseEncoder",
             "HomeKynAxisRevUseEncoderWait"},
        };
        return kForms[(source == HomeSource::Encoder ? 2u : 0u) +
                      (direction == Direction::Reverse ? 1u : 0u)];
    }

    KynHandle handle_ = nullptr;
};

}  // namespace kyn

#endif  // C++20
#endif  // KYNVARLEX_HPP
