// The virtual card's C API. Nothing thrown inside reaches the caller: a
// failure to allocate reads as a failed call.
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "driver/simulator.h"
#include "kynsim.h"
#include "replay/replay.h"
#include "text_out.h"
#include "with_card.h"

using kynsim::Card;
using kynsim::DriverState;
using kynsim::KeepReplay;
using kynsim::NoteReplayLoadError;
using kynsim::ReadReplayFile;
using kynsim::Replay;
using kynsim::ReplayState;
using kynsim::ReplayStep;
using kynsim::Simulator;
using kynsim::api::OneIfItSucceeds;
using kynsim::api::WithCard;
using kynsim::api::WithCardNow;

namespace {

// Runs fn on the named card's driver state, brought up to now, under the
// card's lock: 1, or 0 when there is no such card or fn refuses.
template <typename Fn>
int32_t WithState(const char* name, Fn fn) noexcept {
    // The bool from fn becomes the call's result, so a bad argument and an unknown card both read
    // as 0.
    return WithCardNow(name, [&](Card& card) { return fn(card.State()); });
}

// A C caller can pass any integer as the enum, and the value becomes an index into state.flags.
// The test relies on the controller word being the lowest constant and the slip word the highest.
bool IsFlagWord(KynSimFlagWord which) {
    return which >= KYN_SIM_CONTROLLER_FLAGS && which <= KYN_SIM_SLIP_FLAGS;
}
// Guards the index into state.values in the same way; a new constant must lie between these two or
// move the bound.
bool IsValue(KynSimValue which) {
    return which >= KYN_SIM_COMMAND_SPACE && which <= KYN_SIM_BUFFER_SELECTION;
}

bool InMemory(uint32_t offset, uint32_t length) {
    // The sum is made in 64 bits because 32 would wrap: offset 0xFFFFFFFF with length 2 would come
    // to 1 and pass. A range that ends exactly at the memory's end is accepted, as is an empty one
    // there.
    return uint64_t{offset} + length <= KYN_SIM_MEMORY_SIZE;
}

}  // namespace

extern "C" {

// ---- cards

KYN_EXPORT int32_t KYN_CALL KynSimCreateCard(const char* name) {
    return OneIfItSucceeds([&] { return Simulator::Instance().Create(name); });
}

KYN_EXPORT int32_t KYN_CALL KynSimDestroyCard(const char* name) {
    return OneIfItSucceeds([&] { return Simulator::Instance().Destroy(name); });
}

KYN_EXPORT void KYN_CALL KynSimReset(void) {
    try {
        Simulator::Instance().Reset();
    } catch (const std::exception&) {
        // Out of memory listing the cards: the trace and clock still reset.
        Simulator::Instance().Trace().Clear();
    }
}

KYN_EXPORT int32_t KYN_CALL KynSimCardExists(const char* name) {
    return OneIfItSucceeds([&] { return Simulator::Instance().Exists(name); });
}

KYN_EXPORT int32_t KYN_CALL KynSimCardIsOpen(const char* name) {
    return OneIfItSucceeds([&] { return Simulator::Instance().IsOpen(name); });
}

// ---- driver state

KYN_EXPORT int32_t KYN_CALL KynSimSetFlagWord(const char* name, KynSimFlagWord which,
                                              uint32_t value) {
    return WithState(name, [&](DriverState& state) {
        // Tested before the cast to size_t, which would turn a negative value into a huge index.
        if (!IsFlagWord(which)) return false;
        state.flags[static_cast<size_t>(which)] = value;
        return true;
    });
}

KYN_EXPORT int32_t KYN_CALL KynSimGetFlagWord(const char* name, KynSimFlagWord which,
                                              uint32_t* value) {
    return WithState(name, [&](DriverState& state) {
        if (!IsFlagWord(which) || value == nullptr) return false;
        *value = state.flags[static_cast<size_t>(which)];
        return true;
    });
}

KYN_EXPORT int32_t KYN_CALL KynSimSetPositionBlock(const char* name, const int32_t* words) {
    return WithState(name, [&](DriverState& state) {
        if (words == nullptr) return false;
        // Copies the whole block, so the caller must supply all of its words; there is no length
        // to check against.
        std::memcpy(state.positions.data(), words, sizeof state.positions);
        // Counts each accepted write, even one that stores the words already there.
        ++state.position_writes;
        return true;
    });
}

KYN_EXPORT int32_t KYN_CALL KynSimGetPositionBlock(const char* name, int32_t* words) {
    return WithState(name, [&](DriverState& state) {
        if (words == nullptr) return false;
        std::memcpy(words, state.positions.data(), sizeof state.positions);
        return true;
    });
}

KYN_EXPORT int32_t KYN_CALL KynSimWriteMemory(const char* name, uint32_t offset, const void* data,
                                              uint32_t length) {
    return WithState(name, [&](DriverState& state) {
        // The range is checked before any pointer is formed from offset. Null data is accepted
        // only with length 0, which then succeeds without touching memory.
        if (!InMemory(offset, length) || (data == nullptr && length != 0)) return false;
        // memcpy must not be given a null pointer even for zero bytes, hence the test.
        if (length != 0) std::memcpy(state.memory.data() + offset, data, length);
        return true;
    });
}

KYN_EXPORT int32_t KYN_CALL KynSimReadMemory(const char* name, uint32_t offset, void* data,
                                             uint32_t length) {
    return WithState(name, [&](DriverState& state) {
        if (!InMemory(offset, length) || (data == nullptr && length != 0)) return false;
        if (length != 0) std::memcpy(data, state.memory.data() + offset, length);
        return true;
    });
}

KYN_EXPORT int32_t KYN_CALL KynSimSetRegister(const char* name, uint32_t offset, uint32_t value) {
    // A register is four bytes of the card's memory in the host's byte order, so a write here
    // shows through KynSimReadMemory at the same offset. No alignment is asked for; the last
    // offset accepted is KYN_SIM_MEMORY_SIZE - 4.
    return KynSimWriteMemory(name, offset, &value, sizeof value);
}

KYN_EXPORT int32_t KYN_CALL KynSimGetRegister(const char* name, uint32_t offset, uint32_t* value) {
    // sizeof does not evaluate its operand, so a null value is not dereferenced here;
    // KynSimReadMemory refuses it because the length is not 0.
    return KynSimReadMemory(name, offset, value, sizeof *value);
}

KYN_EXPORT int32_t KYN_CALL KynSimSetValue(const char* name, KynSimValue which, int32_t value) {
    return WithState(name, [&](DriverState& state) {
        if (!IsValue(which)) return false;
        state.values[static_cast<size_t>(which)] = value;
        return true;
    });
}

KYN_EXPORT int32_t KYN_CALL KynSimGetValue(const char* name, KynSimValue which, int32_t* value) {
    return WithState(name, [&](DriverState& state) {
        if (!IsValue(which) || value == nullptr) return false;
        *value = state.values[static_cast<size_t>(which)];
        return true;
    });
}

KYN_EXPORT int32_t KYN_CALL KynSimSetDriverVersion(const char* name, const char* text) {
    return WithState(name, [&](DriverState& state) {
        if (text == nullptr) return false;
        // Cleared first, or a shorter text would leave the tail of the previous one behind it.
        state.driver_version.fill('\0');
        // strnlen bounds the copy to the field. A text that fills the field or is longer is cut to
        // its size and leaves no terminator in it.
        std::memcpy(state.driver_version.data(), text, strnlen(text, state.driver_version.size()));
        return true;
    });
}

KYN_EXPORT int32_t KYN_CALL KynSimGetDriverVersion(const char* name, char* version) {
    return WithState(name, [&](DriverState& state) {
        if (version == nullptr) return false;
        // The whole field is copied whatever the text's length, so the caller's buffer must hold
        // all of it, and a text that fills the field comes back without a terminator.
        std::memcpy(version, state.driver_version.data(), state.driver_version.size());
        return true;
    });
}

// ---- scripted replies

KYN_EXPORT int32_t KYN_CALL KynSimQueueReply(const char* name, const void* bytes, uint32_t length) {
    return WithState(name, [&](DriverState& state) {
        // A reply may fill KYN_REPLY_SIZE exactly. Length 0 queues an empty reply, and only then
        // may bytes be null.
        if (length > KYN_REPLY_SIZE || (bytes == nullptr && length != 0)) return false;
        const auto* first = static_cast<const uint8_t*>(bytes);
        // The bytes are copied to the back of the queue, so the caller may reuse its buffer at
        // once. No terminator is added.
        state.replies.emplace_back(first, first + length);
        return true;
    });
}

KYN_EXPORT int32_t KYN_CALL KynSimQueueReplyText(const char* name, const char* text) {
    if (text == nullptr) return 0;
    // The scan stops at the reply size, so a text with no terminator is not read beyond that.
    const size_t length = strnlen(text, KYN_REPLY_SIZE);
    // A text of KYN_REPLY_SIZE characters would leave no room for its terminator, so it is refused
    // and not cut.
    if (length >= KYN_REPLY_SIZE) return 0;
    // The terminator is part of the reply: "OK" is queued as 3 bytes.
    return KynSimQueueReply(name, text, static_cast<uint32_t>(length + 1));
}

KYN_EXPORT int32_t KYN_CALL KynSimClearReplies(const char* name) {
    return WithState(name, [](DriverState& state) {
        state.replies.clear();
        return true;
    });
}

KYN_EXPORT int32_t KYN_CALL KynSimPendingReplies(const char* name) {
    // Stays -1 when the card is not found, which keeps that apart from an empty queue, 0.
    int32_t pending = -1;
    WithState(name, [&](DriverState& state) {
        pending = static_cast<int32_t>(state.replies.size());
        return true;
    });
    return pending;
}

// ---- faults

KYN_EXPORT int32_t KYN_CALL KynSimFailRequests(const char* name, uint32_t code, int32_t count) {
    return WithCard(name, [&](Card& card) {
        // KYN_SIM_ALWAYS is the lowest count with a meaning; anything below it is refused and
        // leaves the card's faults as they were.
        if (count < KYN_SIM_ALWAYS) return false;
        card.FailRequests(kyn::RequestIndex(code), count);
        return true;
    });
}

KYN_EXPORT int32_t KYN_CALL KynSimCapAcceptedCount(const char* name, int32_t cap) {
    return WithState(name, [&](DriverState& state) {
        // All negative caps are stored as -1, the one value for no limit. A cap of 0 is a real
        // limit, not a way to remove it.
        state.accepted_cap = cap < 0 ? -1 : cap;
        return true;
    });
}

KYN_EXPORT int32_t KYN_CALL KynSimCapBulkAccepted(const char* name, int32_t cap) {
    return WithState(name, [&](DriverState& state) {
        state.bulk_cap = cap < 0 ? -1 : cap;
        return true;
    });
}

// ---- hooks and the driver entry

KYN_EXPORT int32_t KYN_CALL KynSimSetHook(const char* name, KynSimHook hook, void* context) {
    return WithCard(name, [&](Card& card) {
        // The context stays the caller's and must outlive its use as the hook's context.
        // VirtualCard, for one, sets a null hook before it destroys the card and frees its own
        // object.
        card.SetHook(hook, context);
        return true;
    });
}

KYN_EXPORT int32_t KYN_CALL KynSimRequestDirect(KynHandle handle, uint32_t code, const void* input,
                                                uint32_t input_length, void* output,
                                                uint32_t output_length) {
    // Request itself refuses a handle that is not a virtual card's, and a
    // request that throws fails.
    return Simulator::Request(handle, code, input, input_length, output, output_length) ? 1 : 0;
}

KYN_EXPORT int32_t KYN_CALL KynSimRequestDirectCounted(KynHandle handle, uint32_t code,
                                                       const void* input, uint32_t input_length,
                                                       void* output, uint32_t output_length,
                                                       uint32_t* bytes_written) {
    // Cleared before the handle is tested, so a refused request reports 0 bytes and not a stale
    // count.
    if (bytes_written != nullptr) *bytes_written = 0;
    if (!Simulator::IsSimHandle(handle)) return 0;
    return Simulator::Request(handle, code, input, input_length, output, output_length,
                              bytes_written)
               ? 1
               : 0;
}

// ---- clock

KYN_EXPORT void KYN_CALL KynSimUseVirtualClock(int32_t on) {
    // The clock belongs to the one Simulator instance, so the switch affects all cards in the
    // process. VirtualClock reads the old mode first and puts it back.
    Simulator::Instance().Clock().UseVirtual(on != 0);
}

KYN_EXPORT uint64_t KYN_CALL KynSimClockMicros(void) {
    return Simulator::Instance().Clock().NowMicros();
}

KYN_EXPORT int32_t KYN_CALL KynSimClockIsVirtual(void) {
    return Simulator::Instance().Clock().IsVirtual() ? 1 : 0;
}

KYN_EXPORT int32_t KYN_CALL KynSimScaleClock(uint32_t thousandths) {
    // Zero is refused, so the scale cannot become 0. The accepted range gives factors from 0.001
    // to 1000.
    if (thousandths < 1 || thousandths > 1000000) return 0;
    // The division is made in floating point to keep fractions: 1500 gives 1.5, and 1000 gives
    // 1.0.
    Simulator::Instance().Clock().SetScale(static_cast<double>(thousandths) / 1000.0);
    return 1;
}

// ---- trace

KYN_EXPORT size_t KYN_CALL KynSimTraceLength(void) {
    return Simulator::Instance().Trace().Length();
}

KYN_EXPORT int32_t KYN_CALL KynSimTraceEvent(size_t index, KynSimEvent* event) {
    if (event == nullptr) return 0;
    // The event is read as well as written: the caller sets its buffers and their capacities
    // beforehand. Trace::Read therefore calls twice, first with a zeroed event to learn the held
    // sizes, then with buffers of those sizes. An index the trace does not hold gives 0.
    return Simulator::Instance().Trace().Copy(index, *event) ? 1 : 0;
}

KYN_EXPORT void KYN_CALL KynSimTraceClear(void) { Simulator::Instance().Trace().Clear(); }

KYN_EXPORT void KYN_CALL KynSimTraceEnable(int32_t on) {
    Simulator::Instance().Trace().Enable(on != 0);
}

KYN_EXPORT size_t KYN_CALL KynSimTraceDescribe(char* out, size_t size) {
    try {
        // The length returned may be more than fits in out. Trace::describe first asks with a null
        // buffer, then repeats with a larger one until the length fits, since the trace may grow
        // between calls.
        return kynsim::CopyTextOut(Simulator::Instance().Trace().Describe(), out, size);
    } catch (const std::exception&) {
        // A failure leaves an empty, terminated text, the same as a description of length 0.
        if (out != nullptr && size > 0) out[0] = '\0';
        return 0;
    }
}

KYN_EXPORT const char* KYN_CALL KynSimRequestName(uint32_t code) { return kyn::RequestName(code); }

KYN_EXPORT uint64_t KYN_CALL KynSimTraceDropped(void) {
    return Simulator::Instance().Trace().Dropped();
}

KYN_EXPORT int32_t KYN_CALL KynSimTraceSetCapacity(size_t events, size_t bytes) {
    return Simulator::Instance().Trace().SetCapacity(events, bytes) ? 1 : 0;
}

}  // extern "C"

// ---- replay

KYN_EXPORT int32_t KYN_CALL KynSimReplayLoad(const char* name, const char* path) {
    // The card is looked up before the file is read, so an unknown name costs no parsing and
    // leaves no load error under that name.
    if (name == nullptr || path == nullptr || KynSimCardExists(name) == 0) return 0;
    try {
        std::vector<ReplayStep> steps;
        std::string error;
        if (!ReadReplayFile(path, steps, error)) {
            // The card has not been touched yet, so a file that cannot be read leaves its present
            // responders in place.
            NoteReplayLoadError(name, std::move(error));
            return 0;
        }
        auto replay = std::make_shared<Replay>(std::move(steps));
        // The card may have been destroyed since the check above; WithCard looks it up again, and
        // the call then gives 0.
        return WithCard(name, [&](Card& card) {
            // All request codes share one Replay, so it sees the card's requests as a single
            // sequence and not one for each code.
            for (size_t i = 0; i < kyn::kRequestCount; ++i)
                card.SetResponder(i, &Replay::Respond, replay.get());
            // The responders hold only a raw pointer, so the shared pointer must be kept here or
            // the replay would die when this function returns. It is handed over after the loop,
            // when no responder of this card points to an earlier replay any more.
            KeepReplay(name, replay);
            return true;
        });
    } catch (const std::exception&) {
        return 0;
    }
}

KYN_EXPORT int32_t KYN_CALL KynSimReplayStatus(const char* name, char* text, size_t size) {
    // -1 covers a null name, an unknown card and an exception; in these cases text is not written.
    if (name == nullptr || KynSimCardExists(name) == 0) return -1;
    try {
        std::string message;
        const int32_t state = ReplayState(name, message);
        // The message goes through "%s" so that a percent sign in it is not taken as a format, and
        // it is cut to fit size.
        if (text != nullptr && size > 0) std::snprintf(text, size, "%s", message.c_str());
        return state;
    } catch (const std::exception&) {
        return -1;
    }
}
