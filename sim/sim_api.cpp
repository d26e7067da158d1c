// The virtual card's C API. Nothing thrown inside reaches the caller: a
// failure to allocate reads as a failed call.
#include <cstring>
#include <exception>

#include "kynsim.h"
#include "simulator.h"

using kynsim::Card;
using kynsim::Simulator;

namespace {

// Runs fn on the named card under its lock: 1, or 0 when there is no such card.
template <typename Fn>
int32_t WithCard(const char* name, Fn fn) noexcept {
    // Find gives up the registry's lock before it returns, so the shared pointer is what keeps the
    // card alive here if another thread destroys it meanwhile.
    try {
        const std::shared_ptr<Card> card = Simulator::Instance().Find(name);
        if (!card) return 0;
        // Held until fn returns. Simulator::Request takes the same lock around each answer, so no
        // request sees a change half made.
        std::lock_guard lock(card->Lock());
        // A refusal by fn and a missing card both read as 0; the caller cannot tell them apart.
        return fn(*card) ? 1 : 0;
    } catch (const std::exception&) {
        // The function is noexcept, so an exception such as a failed allocation in fn would end
        // the process if it were not turned into 0 here.
        return 0;
    }
}

// A C caller can pass any integer as the enum, so the range is checked before the value is used as
// an index into card.flags. IsValue does the same for card.values.
bool IsFlagWord(KynSimFlagWord which) {
    return which >= KYN_SIM_CONTROLLER_FLAGS && which <= KYN_SIM_SLIP_FLAGS;
}
bool IsValue(KynSimValue which) {
    return which >= KYN_SIM_COMMAND_SPACE && which <= KYN_SIM_BUFFER_SELECTION;
}

// The sum is made in 64 bits because it could wrap in 32: offset 0xFFFFFFFC with length 8 would
// come out as 4 and pass. Length 0 is accepted up to and including the offset just past the end.
bool InMemory(const Card& card, uint32_t offset, uint32_t length) {
    return uint64_t{offset} + length <= card.memory.size();
}

struct RequestName {
    uint32_t code;
    const char* name;
};

// Searched from the top by KynSimRequestName; a code without an entry here is reported as an
// unknown request.
constexpr RequestName kRequestNames[] = {
    {KYN_IOCTL_SEND_COMMAND, "IOCTL_SEND_COMMAND"},
    {KYN_IOCTL_SEND_QUERY, "IOCTL_SEND_QUERY"},
    {KYN_IOCTL_GET_DRIVER_VERSION, "IOCTL_GET_DRIVER_VERSION"},
    {KYN_IOCTL_READ_POSITIONS, "IOCTL_READ_POSITIONS"},
    {KYN_IOCTL_READ_REGISTERS, "IOCTL_READ_REGISTERS"},
    {KYN_IOCTL_WRITE_REGISTERS, "IOCTL_WRITE_REGISTERS"},
    {KYN_IOCTL_GET_COMMAND_SPACE, "IOCTL_GET_COMMAND_SPACE"},
    {KYN_IOCTL_GET_BULK_SPACE, "IOCTL_GET_BULK_SPACE"},
    {KYN_IOCTL_SEND_BULK_BLOCK, "IOCTL_SEND_BULK_BLOCK"},
    {KYN_IOCTL_GET_BUFFER_SELECTION, "IOCTL_GET_BUFFER_SELECTION"},
    {KYN_IOCTL_GET_CONTROLLER_FLAGS, "IOCTL_GET_CONTROLLER_FLAGS"},
    {KYN_IOCTL_GET_DONE_FLAGS, "IOCTL_GET_DONE_FLAGS"},
    {KYN_IOCTL_GET_LIMIT_FLAGS, "IOCTL_GET_LIMIT_FLAGS"},
    {KYN_IOCTL_GET_SLIP_FLAGS, "IOCTL_GET_SLIP_FLAGS"},
    {KYN_IOCTL_CLEAR_CONTROLLER_FLAGS, "IOCTL_CLEAR_CONTROLLER_FLAGS"},
    {KYN_IOCTL_CLEAR_DONE_FLAGS, "IOCTL_CLEAR_DONE_FLAGS"},
    {KYN_IOCTL_CLEAR_LIMIT_FLAGS, "IOCTL_CLEAR_LIMIT_FLAGS"},
    {KYN_IOCTL_CLEAR_SLIP_FLAGS, "IOCTL_CLEAR_SLIP_FLAGS"},
};

}  // namespace

extern "C" {

// ---- cards

KYN_EXPORT int32_t KYN_CALL KynSimCreateCard(const char* name) {
    try {
        // 0 for a name that is not valid as well as for a card that exists already; the existing
        // card is left as it is.
        return Simulator::Instance().Create(name) ? 1 : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

// Handles still open on the card go dead with it: later requests through them fail, even if a card
// of the same name is created again.
KYN_EXPORT int32_t KYN_CALL KynSimDestroyCard(const char* name) {
    return Simulator::Instance().Destroy(name) ? 1 : 0;
}

KYN_EXPORT void KYN_CALL KynSimReset(void) { Simulator::Instance().Reset(); }

KYN_EXPORT int32_t KYN_CALL KynSimCardExists(const char* name) {
    return Simulator::Instance().Find(name) ? 1 : 0;
}

// 0 means closed or no such card; KynSimCardExists separates the two.
KYN_EXPORT int32_t KYN_CALL KynSimCardIsOpen(const char* name) {
    return Simulator::Instance().IsOpen(name) ? 1 : 0;
}

// ---- driver state

KYN_EXPORT int32_t KYN_CALL KynSimSetFlagWord(const char* name, KynSimFlagWord which,
                                              uint32_t value) {
    return WithCard(name, [&](Card& card) {
        if (!IsFlagWord(which)) return false;
        // Replaces the whole word and merges nothing: setting 0x5 and then 0x2 leaves 0x2, not
        // 0x7.
        card.flags[static_cast<size_t>(which)] = value;
        return true;
    });
}

KYN_EXPORT int32_t KYN_CALL KynSimGetFlagWord(const char* name, KynSimFlagWord which,
                                              uint32_t* value) {
    return WithCard(name, [&](Card& card) {
        if (!IsFlagWord(which) || value == nullptr) return false;
        *value = card.flags[static_cast<size_t>(which)];
        return true;
    });
}

KYN_EXPORT int32_t KYN_CALL KynSimSetPositionBlock(const char* name, const int32_t* words) {
    return WithCard(name, [&](Card& card) {
        if (words == nullptr) return false;
        // The length comes from the card's array and not from the caller, who must supply at least
        // that many bytes. KynSimGetPositionBlock expects as much room.
        std::memcpy(card.positions.data(), words, sizeof card.positions);
        return true;
    });
}

KYN_EXPORT int32_t KYN_CALL KynSimGetPositionBlock(const char* name, int32_t* words) {
    return WithCard(name, [&](Card& card) {
        if (words == nullptr) return false;
        std::memcpy(words, card.positions.data(), sizeof card.positions);
        return true;
    });
}

KYN_EXPORT int32_t KYN_CALL KynSimWriteMemory(const char* name, uint32_t offset, const void* data,
                                              uint32_t length) {
    return WithCard(name, [&](Card& card) {
        // Null data is accepted only with length 0, and then the copy is skipped, since memcpy
        // must not be given a null pointer even for no bytes.
        if (!InMemory(card, offset, length) || (data == nullptr && length != 0)) return false;
        if (length != 0) std::memcpy(card.memory.data() + offset, data, length);
        return true;
    });
}

KYN_EXPORT int32_t KYN_CALL KynSimReadMemory(const char* name, uint32_t offset, void* data,
                                             uint32_t length) {
    return WithCard(name, [&](Card& card) {
        if (!InMemory(card, offset, length) || (data == nullptr && length != 0)) return false;
        if (length != 0) std::memcpy(data, card.memory.data() + offset, length);
        return true;
    });
}

KYN_EXPORT int32_t KYN_CALL KynSimSetRegister(const char* name, uint32_t offset, uint32_t value) {
    // A register is four bytes of card memory in the host's byte order, at any offset, aligned or
    // not. In a memory of 100 bytes the last offset accepted is 96, as 96 + 4 = 100.
    return KynSimWriteMemory(name, offset, &value, sizeof value);
}

KYN_EXPORT int32_t KYN_CALL KynSimGetRegister(const char* name, uint32_t offset, uint32_t* value) {
    // A null value needs no check here: sizeof does not evaluate its operand, and KynSimReadMemory
    // refuses null data for a length that is not 0.
    return KynSimReadMemory(name, offset, value, sizeof *value);
}

KYN_EXPORT int32_t KYN_CALL KynSimSetValue(const char* name, KynSimValue which, int32_t value) {
    return WithCard(name, [&](Card& card) {
        if (!IsValue(which)) return false;
        card.values[static_cast<size_t>(which)] = value;
        return true;
    });
}

KYN_EXPORT int32_t KYN_CALL KynSimGetValue(const char* name, KynSimValue which, int32_t* value) {
    return WithCard(name, [&](Card& card) {
        if (!IsValue(which) || value == nullptr) return false;
        *value = card.values[static_cast<size_t>(which)];
        return true;
    });
}

KYN_EXPORT int32_t KYN_CALL KynSimSetDriverVersion(const char* name, const char* text) {
    return WithCard(name, [&](Card& card) {
        if (text == nullptr) return false;
        // Cleared first, so that a shorter text leaves no tail of a longer one before it.
        card.driver_version.fill('\0');
        // Reads no further into text than the array is long; what goes beyond that is cut.
        std::memcpy(card.driver_version.data(), text, strnlen(text, card.driver_version.size()));
        return true;
    });
}

KYN_EXPORT int32_t KYN_CALL KynSimGetDriverVersion(const char* name, char* version) {
    return WithCard(name, [&](Card& card) {
        if (version == nullptr) return false;
        // Copies the whole array and does not stop at a terminator, so the caller's buffer must be
        // as large as the array.
        std::memcpy(version, card.driver_version.data(), card.driver_version.size());
        return true;
    });
}

// ---- scripted replies

KYN_EXPORT int32_t KYN_CALL KynSimQueueReply(const char* name, const void* bytes, uint32_t length) {
    return WithCard(name, [&](Card& card) {
        // A reply of no bytes is valid and may come with a null pointer; one of exactly
        // KYN_REPLY_SIZE bytes still fits.
        if (length > KYN_REPLY_SIZE || (bytes == nullptr && length != 0)) return false;
        const auto* first = static_cast<const uint8_t*>(bytes);
        // The bytes are copied, so the caller may reuse its buffer at once. Replies are added at
        // the back of those waiting.
        card.replies.emplace_back(first, first + length);
        return true;
    });
}

KYN_EXPORT int32_t KYN_CALL KynSimQueueReplyText(const char* name, const char* text) {
    if (text == nullptr) return 0;
    const size_t length = strnlen(text, KYN_REPLY_SIZE);
    // The terminator is queued too and needs its own byte. If KYN_REPLY_SIZE were 4, three
    // characters would go out as 4 bytes and four would be refused.
    if (length >= KYN_REPLY_SIZE) return 0;
    return KynSimQueueReply(name, text, static_cast<uint32_t>(length + 1));
}

KYN_EXPORT int32_t KYN_CALL KynSimClearReplies(const char* name) {
    return WithCard(name, [](Card& card) {
        card.replies.clear();
        return true;
    });
}

KYN_EXPORT int32_t KYN_CALL KynSimPendingReplies(const char* name) {
    // Stays -1 when there is no such card, which keeps that case apart from an empty queue, 0.
    // That is why WithCard's own result is not looked at.
    int32_t pending = -1;
    WithCard(name, [&](Card& card) {
        pending = static_cast<int32_t>(card.replies.size());
        return true;
    });
    return pending;
}

// ---- faults

KYN_EXPORT int32_t KYN_CALL KynSimFailRequests(const char* name, uint32_t code, int32_t count) {
    return WithCard(name, [&](Card& card) {
        if (count < KYN_SIM_ALWAYS) return false;
        // One count is kept for each code, and a new one replaces it: 3 followed by 1 leaves 1,
        // not 4.
        card.failures[code] = count;
        return true;
    });
}

KYN_EXPORT int32_t KYN_CALL KynSimCapAcceptedCount(const char* name, int32_t cap) {
    return WithCard(name, [&](Card& card) {
        // Every negative cap is stored as -1, so -7 becomes -1, while 0 stays a cap of its own.
        card.accepted_cap = cap < 0 ? -1 : cap;
        return true;
    });
}

KYN_EXPORT int32_t KYN_CALL KynSimCapBulkAccepted(const char* name, int32_t cap) {
    return WithCard(name, [&](Card& card) {
        card.bulk_cap = cap < 0 ? -1 : cap;
        return true;
    });
}

// ---- hooks and the driver entry

KYN_EXPORT int32_t KYN_CALL KynSimSetHook(const char* name, KynSimHook hook, void* context) {
    return WithCard(name, [&](Card& card) {
        // Hook and context change under one hold of the card's lock, so a request never pairs a
        // new hook with an old context.
        card.hook = hook;
        card.hook_context = context;
        return true;
    });
}

KYN_EXPORT int32_t KYN_CALL KynSimRequestDirect(KynHandle handle, uint32_t code, const void* input,
                                                uint32_t input_length, void* output,
                                                uint32_t output_length) {
    // Checked first because Request only shifts the handle to find its session. A system handle is
    // answered with 0 here, not passed on to the system as the platform's DeviceControl does.
    if (!Simulator::IsSimHandle(handle)) return 0;
    try {
        return Simulator::Instance().Request(handle, code, input, input_length, output,
                                             output_length)
                   ? 1
                   : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

// ---- clock

KYN_EXPORT void KYN_CALL KynSimUseVirtualClock(int32_t on) {
    Simulator::Instance().clock().UseVirtual(on != 0);
}

KYN_EXPORT uint64_t KYN_CALL KynSimClockMicros(void) {
    return Simulator::Instance().clock().NowMicros();
}

// ---- trace

KYN_EXPORT size_t KYN_CALL KynSimTraceLength(void) {
    return Simulator::Instance().trace().Length();
}

KYN_EXPORT int32_t KYN_CALL KynSimTraceEvent(size_t index, KynSimEvent* event) {
    if (event == nullptr) return 0;
    return Simulator::Instance().trace().View(index, *event) ? 1 : 0;
}

KYN_EXPORT void KYN_CALL KynSimTraceClear(void) { Simulator::Instance().trace().Clear(); }

KYN_EXPORT void KYN_CALL KynSimTraceEnable(int32_t on) {
    Simulator::Instance().trace().Enable(on != 0);
}

KYN_EXPORT size_t KYN_CALL KynSimTraceDescribe(char* out, size_t size) {
    try {
        const std::string text = Simulator::Instance().trace().Describe();
        // The size check also keeps size - 1 from wrapping when size is 0.
        if (out != nullptr && size > 0) {
            // Cuts the text to leave room for the terminator: ten characters into size 4 gives
            // three and a zero, and size 11 holds them all.
            const size_t count = text.size() < size ? text.size() : size - 1;
            std::memcpy(out, text.data(), count);
            out[count] = '\0';
        }
        // The full length, even when the text was cut. A caller can ask with a null buffer first
        // and then provide one byte more than the answer, though events recorded in between can
        // lengthen the text.
        return text.size();
    } catch (const std::exception&) {
        if (out != nullptr && size > 0) out[0] = '\0';
        return 0;
    }
}

// The result points to a string literal, so it stays valid and must not be freed.
KYN_EXPORT const char* KYN_CALL KynSimRequestName(uint32_t code) {
    for (const RequestName& entry : kRequestNames)
        if (entry.code == code) return entry.name;
    return "unknown request";
}

}  // extern "C"
