// What the API suites share: a fresh virtual card on the virtual clock for
// every test, per-request hooks as lambdas, and the trace read back as short
// steps ("send \"AYST\"", "pause 5", "read-done") that a test compares whole.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kynsim.h"
#include "kynvarlex.h"

namespace kyntest {

// One event of the trace as KynSimTraceEvent copies it, with its bytes held
// here (input and output stand in for the caller's areas of the public struct).
struct Event : KynSimEvent {
    std::vector<uint8_t> input;
    std::vector<uint8_t> output;

    bool IsPause() const { return kind == KYN_SIM_EVENT_PAUSE; }
    // The input read as text, up to its terminator.
    std::string Text() const {
        const auto end = std::find(input.begin(), input.end(), uint8_t{0});
        return std::string(input.begin(), end);
    }
    uint32_t InputWord(size_t index) const {
        uint32_t word = 0;
        if (input.size() >= (index + 1) * 4) std::memcpy(&word, input.data() + index * 4, 4);
        return word;
    }
};

// Event index of the trace, bytes and all; false when there is none.
inline bool ReadEvent(size_t index, Event& e) {
    KynSimEvent& raw = e;
    raw = KynSimEvent{};
    if (KynSimTraceEvent(index, &raw) == 0) return false;
    e.input.resize(raw.input_held);
    e.output.resize(raw.output_held);
    raw.input = e.input.data();
    raw.input_capacity = raw.input_held;
    raw.output = e.output.data();
    raw.output_capacity = raw.output_held;
    const bool copied = KynSimTraceEvent(index, &raw) != 0;
    raw.input = raw.output = nullptr;  // the bytes are in the vectors
    return copied;
}

inline std::vector<Event> Trace() {
    std::vector<Event> events;
    const size_t length = KynSimTraceLength();
    for (size_t i = 0; i < length; ++i) {
        Event e;
        if (!ReadEvent(i, e)) break;
        events.push_back(std::move(e));
    }
    return events;
}

inline std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// One event as a short step.
inline std::string Step(const Event& e) {
    if (e.IsPause()) return "pause " + std::to_string(e.pause_ms);
    switch (e.code) {
        case KYN_IOCTL_SEND_COMMAND: return "send \"" + e.Text() + "\"";
        case KYN_IOCTL_SEND_QUERY: return "query \"" + e.Text() + "\"";
        case KYN_IOCTL_GET_DRIVER_VERSION: return "driver-version";
        case KYN_IOCTL_READ_POSITIONS: return "read-positions";
        case KYN_IOCTL_READ_REGISTERS:
            return "read-registers " + std::to_string(e.InputWord(0)) + " " +
                   std::to_string(e.InputWord(1));
        case KYN_IOCTL_WRITE_REGISTERS:
            return "write-registers " + std::to_string(e.InputWord(0)) + " " +
                   std::to_string(e.InputWord(1)) + " " + std::to_string(e.InputWord(2));
        case KYN_IOCTL_GET_COMMAND_SPACE: return "command-space";
        case KYN_IOCTL_GET_BULK_SPACE: return "bulk-space";
        case KYN_IOCTL_SEND_BULK_BLOCK: return "bulk-block " + std::to_string(e.input.size());
        case KYN_IOCTL_GET_BUFFER_SELECTION: return "buffer-selection";
        case KYN_IOCTL_GET_CONTROLLER_FLAGS: return "read-controller";
        case KYN_IOCTL_GET_DONE_FLAGS: return "read-done";
        case KYN_IOCTL_GET_LIMIT_FLAGS: return "read-limit";
        case KYN_IOCTL_GET_SLIP_FLAGS: return "read-slip";
        case KYN_IOCTL_CLEAR_CONTROLLER_FLAGS: return "clear-controller " + Hex(e.InputWord(0));
        case KYN_IOCTL_CLEAR_DONE_FLAGS: return "clear-done " + Hex(e.InputWord(0));
        case KYN_IOCTL_CLEAR_LIMIT_FLAGS: return "clear-limit " + Hex(e.InputWord(0));
        case KYN_IOCTL_CLEAR_SLIP_FLAGS: return "clear-slip " + Hex(e.InputWord(0));
        default: return std::string(KynSimRequestName(e.code)) + " " + Hex(e.code);
    }
}

inline std::vector<std::string> Steps() {
    std::vector<std::string> steps;
    for (const Event& e : Trace()) steps.push_back(Step(e));
    return steps;
}

inline std::vector<Event> Requests(uint32_t code) {
    std::vector<Event> found;
    for (Event& e : Trace())
        if (!e.IsPause() && e.code == code) found.push_back(std::move(e));
    return found;
}

inline std::vector<std::string> SentTexts() {
    std::vector<std::string> texts;
    for (const Event& e : Requests(KYN_IOCTL_SEND_COMMAND)) texts.push_back(e.Text());
    return texts;
}

// The trace holds exactly one request, the send of text, or nothing at all
// when text is null.
inline void ExpectOnlySent(const char* text) {
    if (text == nullptr) {
        EXPECT_EQ(Steps(), std::vector<std::string>{}) << "nothing may be sent";
    } else {
        EXPECT_EQ(Steps(), std::vector<std::string>{"send \"" + std::string(text) + "\""});
    }
}

inline uint64_t TotalPauseMs() {
    uint64_t total = 0;
    for (const Event& e : Trace())
        if (e.IsPause()) total += e.pause_ms;
    return total;
}

// The card's log, every line of it.
inline std::string CardLog(const char* card) {
    std::string text(KynSimReadLog(card, nullptr, 0) + 1, '\0');
    KynSimReadLog(card, text.data(), text.size());
    text.pop_back();
    return text;
}

// A fresh card named kCard, opened, on the virtual clock, with an empty trace.
class SimCard : public ::testing::Test {
protected:
    static constexpr const char* kCard = "simtest";

    void SetUp() override {
        KynSimReset();
        KynSimUseVirtualClock(1);
        handle = GetKynHandle(kCard);
        ASSERT_NE(handle, nullptr);
        // These suites script every byte the driver gives; the controller
        // has suites of its own.
        KynSimSetInterpreter(kCard, 0);
        KynSimTraceClear();
    }

    void TearDown() override {
        KynSimSetHook(kCard, nullptr, nullptr);
        if (handle != nullptr) CloseKynHandle(handle);
        KynSimReset();
    }

    // Runs fn before the card answers each of its requests.
    void OnRequest(std::function<void(const KynSimRequest&)> fn) {
        hook_ = std::move(fn);
        KynSimSetHook(kCard, &SimCard::Dispatch, this);
    }

    static void SetFlags(KynSimFlagWord which, uint32_t value) {
        KynSimSetFlagWord(kCard, which, value);
    }
    static uint32_t Flags(KynSimFlagWord which) {
        uint32_t value = 0;
        KynSimGetFlagWord(kCard, which, &value);
        return value;
    }
    static void QueueReply(const char* text) { KynSimQueueReplyText(kCard, text); }

    KynHandle handle = nullptr;

private:
    static void KYN_CALL Dispatch(void* context, const KynSimRequest* request) {
        static_cast<SimCard*>(context)->hook_(*request);
    }
    std::function<void(const KynSimRequest&)> hook_;
};

}  // namespace kyntest
