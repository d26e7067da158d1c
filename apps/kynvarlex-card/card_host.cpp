#include "card_host.h"

#include <cstdio>
#include <mutex>

#include "kynsim.h"
#include "log.h"

namespace kyncard {

namespace {

std::FILE* trace_stream = nullptr;
// The virtual cards' trace is one record for the process: with --trace, a
// request and the writing out of its line are one step, so that no card's
// thread clears a line another has not written yet.
std::mutex trace_mutex;

// Locked only while the trace is written out.
std::unique_lock<std::mutex> TraceTurn() {
    return trace_stream != nullptr ? std::unique_lock<std::mutex>(trace_mutex)
                                   : std::unique_lock<std::mutex>();
}

// With --trace the virtual card's record of each request is written out as
// its line and cleared, so a long-running server keeps no history.
void WriteTraceLines() {
    if (KynSimTraceLength() == 0) return;
    std::vector<char> text(KynSimTraceDescribe(nullptr, 0) + 1);
    KynSimTraceDescribe(text.data(), text.size());
    std::fputs(text.data(), trace_stream);
    std::fflush(trace_stream);
    KynSimTraceClear();
}

}  // namespace

bool OpenHostedCard(HostedCard& card, std::string& error) {
    card.card = "sim" + card.device;
    if (!card.description.empty()) {
        char why[512] = {};
        if (KynSimCreateCardFromFile(card.card.c_str(), card.description.c_str(), why,
                                     sizeof why) == 0) {
            error = card.device + ": " + why;
            return false;
        }
    } else if (KynSimCreateCard(card.card.c_str()) == 0) {
        error = "cannot create the virtual card " + card.card;
        return false;
    }
    card.handle = GetKynHandle(card.card.c_str());
    if (card.handle == nullptr) {
        error = "cannot open the virtual card " + card.card;
        return false;
    }
    return true;
}

void CloseHostedCard(HostedCard& card) {
    if (card.handle != nullptr) CloseKynHandle(card.handle);
    card.handle = nullptr;
    KynSimDestroyCard(card.card.c_str());
}

void SetTraceStream(std::FILE* stream) {
    trace_stream = stream;
    KynSimTraceClear();
    KynSimTraceEnable(stream != nullptr ? 1 : 0);
}

bool LoadReplay(HostedCard& card, const std::string& path, std::string& error) {
    if (KynSimReplayLoad(card.card.c_str(), path.c_str()) != 0) {
        card.replaying = true;
        return true;
    }
    char text[1024] = {};
    KynSimReplayStatus(card.card.c_str(), text, sizeof text);
    error = "--replay " + path + ": " + text;
    return false;
}

namespace {

int32_t ReplayStateOf(HostedCard& card, std::string& message) {
    char text[2048] = {};
    const int32_t state = KynSimReplayStatus(card.card.c_str(), text, sizeof text);
    message = text;
    return state;
}

}  // namespace

bool ReplayStopped(HostedCard& card, std::string& message) {
    if (!card.replaying) return false;
    const int32_t state = ReplayStateOf(card, message);
    if (state == KYN_SIM_REPLAY_DONE && !card.replay_done_logged) {
        LogLine(card.device + ": replay " + message);
        card.replay_done_logged = true;
    }
    return state == KYN_SIM_REPLAY_STOPPED;
}

bool ReplayIncomplete(HostedCard& card, std::string& message) {
    return card.replaying && ReplayStateOf(card, message) != KYN_SIM_REPLAY_DONE;
}

bool AnswerRequest(HostedCard& card, uint32_t code, const uint8_t* input, uint32_t input_length,
                   uint32_t output_length, std::vector<uint8_t>& output) {
    const std::unique_lock<std::mutex> turn = TraceTurn();
    output.resize(output_length);
    uint32_t written = 0;
    const bool success = KynSimRequestDirectCounted(card.handle, code, input, input_length,
                                                    output.data(), output_length, &written) != 0;
    output.resize(written < output_length ? written : output_length);
    if (trace_stream != nullptr) WriteTraceLines();
    return success;
}

void PauseCard([[maybe_unused]] HostedCard& card, uint32_t ms) {
    const std::unique_lock<std::mutex> turn = TraceTurn();
    constexpr uint32_t kLongestWait = 3600000;  // KynWait's own bound
    while (ms > 0) {
        const uint32_t step = ms < kLongestWait ? ms : kLongestWait;
        KynWait(step);
        ms -= step;
    }
    if (trace_stream != nullptr) WriteTraceLines();
}

}  // namespace kyncard
