// The card driver's requests and the card's shared-memory offsets, each
// written once. Everything that names a request or an offset takes it from
// here: the library's request codes, the virtual card's answers, counters and
// fault switches, its trace decoder and the tests. kynsim.h spells the same
// values for C users; the virtual card checks them against these lists when it
// is compiled.
//
// Adding a request is one line in KYN_DRIVER_REQUESTS (and its KYN_IOCTL_
// spelling in kynsim.h, which the check demands). The trace decodes it from
// its layouts, and the virtual card answers it through the handler of its
// effect; only a new kind of effect needs new code in the card.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// X(Name, NAME, code, input, output, effect, which)
//   Name    the request in the library (kyn::Ioctl::Name, kyn::RequestId::Name)
//   NAME    the driver's own spelling (IOCTL_NAME, KYN_IOCTL_NAME)
//   code    the request code
//   input   the layout of its input (kyn::RequestInput)
//   output  the layout of its output (kyn::RequestOutput)
//   effect  what it does to the driver's state (kyn::RequestEffect)
//   which   the flag word or driver value it reads or clears, else 0
#define KYN_DRIVER_REQUESTS(X)                                                              \
    X(SendCommand, SEND_COMMAND, 0x830020C0u, Text, AcceptedByte, AcceptText, 0)            \
    X(SendQuery, SEND_QUERY, 0x830020C4u, Text, Reply, AnswerQuery, 0)                      \
    X(GetDriverVersion, GET_DRIVER_VERSION, 0x830020DCu, None, VersionText, ReadVersion, 0) \
    X(ReadPositions, READ_POSITIONS, 0x83002198u, None, PositionBlock, ReadPositions, 0)    \
    X(ReadRegisters, READ_REGISTERS, 0x8300220Cu, Span, Words, ReadMemory, 0)               \
    X(WriteRegisters, WRITE_REGISTERS, 0x83002210u, SpanAndWords, None, WriteMemory, 0)     \
    X(GetCommandSpace, GET_COMMAND_SPACE, 0x8300221Cu, None, Word, ReadValue, 0)            \
    X(GetBulkSpace, GET_BULK_SPACE, 0x8300224Cu, None, Word, ReadValue, 1)                  \
    X(SendBulkBlock, SEND_BULK_BLOCK, 0x83002250u, Bytes, AcceptedWord, AcceptBulk, 0)      \
    X(GetBufferSelection, GET_BUFFER_SELECTION, 0x83002254u, None, Word, ReadValue, 2)      \
    X(GetControllerFlags, GET_CONTROLLER_FLAGS, 0x830022C0u, None, Word, ReadFlags, 0)      \
    X(GetDoneFlags, GET_DONE_FLAGS, 0x830022C4u, None, Word, ReadFlags, 1)                  \
    X(GetLimitFlags, GET_LIMIT_FLAGS, 0x830022C8u, None, Word, ReadFlags, 2)                \
    X(GetSlipFlags, GET_SLIP_FLAGS, 0x830022CCu, None, Word, ReadFlags, 3)                  \
    X(ClearControllerFlags, CLEAR_CONTROLLER_FLAGS, 0x830022D0u, Mask, None, ClearFlags, 0) \
    X(ClearDoneFlags, CLEAR_DONE_FLAGS, 0x830022D4u, Mask, None, ClearFlags, 1)             \
    X(ClearLimitFlags, CLEAR_LIMIT_FLAGS, 0x830022D8u, Mask, None, ClearFlags, 2)           \
    X(ClearSlipFlags, CLEAR_SLIP_FLAGS, 0x830022DCu, Mask, None, ClearFlags, 3)

// X(Name, NAME, offset): byte offsets in the card's shared memory
// (kyn::kRegName, KYN_REG_NAME).
//   LimitInputs  the limit sensor inputs
//   HomeInputs   the home sensor inputs
//   State        low three bits 4 once a reset is done
//   Control      2 stops, 4 resets; 0x20000 once stopped
//   AbsEncoders  ten words, X to K
#define KYN_SHARED_MEMORY_OFFSETS(X) \
    X(LimitInputs, LIMIT_INPUTS, 64) \
    X(HomeInputs, HOME_INPUTS, 68)   \
    X(State, STATE, 72)              \
    X(Control, CONTROL, 76)          \
    X(AbsEncoders, ABS_ENCODERS, 13600)

namespace kyn {

// How a request's input is laid out. Fields are 32-bit little-endian.
enum class RequestInput : uint8_t {
    None,          // nothing
    Text,          // characters and their terminator
    Mask,          // one word
    Span,          // byte offset, count of words
    SpanAndWords,  // byte offset, count of words, then the words
    Bytes,         // a block of bytes
};

// How a request's output is laid out.
enum class RequestOutput : uint8_t {
    None,           // nothing
    AcceptedByte,   // the count of characters accepted, one byte
    Reply,          // the card's reply text, up to 128 bytes
    VersionText,    // the driver's 80-byte version text
    PositionBlock,  // motor positions X to K, then encoder positions X to K
    Words,          // the words asked for
    Word,           // one word
    AcceptedWord,   // the count of bytes accepted, in the declared width
};

// What a request does to the driver's state.
enum class RequestEffect : uint8_t {
    AcceptText,     // takes a command text
    AnswerQuery,    // takes a query, gives the next reply
    ReadVersion,    // gives the version text
    ReadPositions,  // gives the position block
    ReadMemory,     // gives words of shared memory
    WriteMemory,    // changes words of shared memory
    ReadValue,      // gives one driver value (which)
    AcceptBulk,     // takes a bulk block
    ReadFlags,      // gives one flag word (which)
    ClearFlags,     // clears the masked bits of one flag word (which)
};

struct RequestInfo {
    uint32_t code;
    const char* name;
    RequestInput input;
    RequestOutput output;
    RequestEffect effect;
    uint32_t which;
};

enum class Ioctl : uint32_t {
#define KYN_REQUEST_CODE(Name, NAME, code, input, output, effect, which) Name = (code),
    KYN_DRIVER_REQUESTS(KYN_REQUEST_CODE)
#undef KYN_REQUEST_CODE
};

// A request's place in the list: the index of its counters and switches.
enum class RequestId : uint8_t {
#define KYN_REQUEST_ID(Name, NAME, code, input, output, effect, which) Name,
    KYN_DRIVER_REQUESTS(KYN_REQUEST_ID)
#undef KYN_REQUEST_ID
};

inline constexpr std::array kRequests = {
#define KYN_REQUEST_INFO(Name, NAME, code, input, output, effect, which)                         \
    RequestInfo{                                                                                 \
        code, "IOCTL_" #NAME, RequestInput::input, RequestOutput::output, RequestEffect::effect, \
        which},
    KYN_DRIVER_REQUESTS(KYN_REQUEST_INFO)
#undef KYN_REQUEST_INFO
};

inline constexpr size_t kRequestCount = kRequests.size();

#define KYN_REGISTER_OFFSET(Name, NAME, offset) inline constexpr uint32_t kReg##Name = offset;
KYN_SHARED_MEMORY_OFFSETS(KYN_REGISTER_OFFSET)
#undef KYN_REGISTER_OFFSET

namespace detail {

// The driver's codes differ in bits 2 to 9 (the low bits of the function
// number), so those bits index a small table from code to place in the list.
inline constexpr unsigned kCodeKeyBits = 8;

constexpr size_t CodeKey(uint32_t code) noexcept {
    return (code >> 2) & ((1u << kCodeKeyBits) - 1);
}

// Places in the list by key, kRequestCount where no request has that key.
constexpr std::array<uint8_t, (1u << kCodeKeyBits)> MakeCodeTable() noexcept {
    std::array<uint8_t, (1u << kCodeKeyBits)> table{};
    table.fill(static_cast<uint8_t>(kRequestCount));
    for (size_t i = 0; i < kRequestCount; ++i)
        table[CodeKey(kRequests[i].code)] = static_cast<uint8_t>(i);
    return table;
}

// The codes by place, with 0 (no request's code) after the last.
constexpr std::array<uint32_t, kRequestCount + 1> MakeCodes() noexcept {
    std::array<uint32_t, kRequestCount + 1> codes{};
    for (size_t i = 0; i < kRequestCount; ++i) codes[i] = kRequests[i].code;
    return codes;
}

constexpr bool CodeKeysAreDistinct() noexcept {
    for (size_t i = 0; i < kRequestCount; ++i) {
        if (kRequests[i].code == 0) return false;
        for (size_t j = i + 1; j < kRequestCount; ++j)
            if (CodeKey(kRequests[i].code) == CodeKey(kRequests[j].code)) return false;
    }
    return true;
}

static_assert(CodeKeysAreDistinct(), "two request codes share bits 2 to 9: widen kCodeKeyBits");
static_assert(kRequestCount < 255);

inline constexpr auto kCodeTable = MakeCodeTable();
inline constexpr auto kCodes = MakeCodes();

}  // namespace detail

// The place of code in the list, or kRequestCount for a code not in it.
constexpr size_t RequestIndex(uint32_t code) noexcept {
    const size_t index = detail::kCodeTable[detail::CodeKey(code)];
    return detail::kCodes[index] == code ? index : kRequestCount;
}

// The request of code, or null for a code not in the list.
constexpr const RequestInfo* FindRequest(uint32_t code) noexcept {
    const size_t index = RequestIndex(code);
    return index < kRequestCount ? &kRequests[index] : nullptr;
}

constexpr size_t IndexOf(RequestId id) noexcept { return static_cast<size_t>(id); }

// The driver's name of a request ("IOCTL_SEND_COMMAND"), or "unknown request".
constexpr const char* RequestName(uint32_t code) noexcept {
    const RequestInfo* request = FindRequest(code);
    return request != nullptr ? request->name : "unknown request";
}

}  // namespace kyn
