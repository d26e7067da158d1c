#include "card_host.h"

#include <cstdio>

#include "kynsim.h"
#include "log.h"

namespace kyncard {

namespace {

std::FILE* trace_stream = nullptr;

// The number of bytes the card wrote for the request just made, from its
// record. The record holds this one request only: it is cleared after each,
// so a long-running server keeps no history.
uint32_t TakeRecord(uint32_t output_length) {
    uint32_t written = 0;
    const size_t length = KynSimTraceLength();
    for (size_t i = length; i > 0; --i) {
        KynSimEvent event{};
        if (KynSimTraceEvent(i - 1, &event) && event.kind == KYN_SIM_EVENT_REQUEST) {
            written = event.bytes_written < output_length ? event.bytes_written : output_length;
            break;
        }
    }
    if (trace_stream != nullptr && length > 0) {
        std::vector<char> text(KynSimTraceDescribe(nullptr, 0) + 1);
        KynSimTraceDescribe(text.data(), text.size());
        std::fputs(text.data(), trace_stream);
        std::fflush(trace_stream);
    }
    KynSimTraceClear();
    return written;
}

}  // namespace

bool OpenHostedCard(HostedCard& card, std::string& error) {
    card.card = "sim" + card.device;
    if (!KynSimCreateCard(card.card.c_str())) {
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

void SetTraceStream(std::FILE* stream) { trace_stream = stream; }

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
    output.assign(output_length, 0);
    KynSimTraceClear();
    const bool success = KynSimRequestDirect(card.handle, code, input, input_length, output.data(),
                                             output_length) != 0;
    output.resize(TakeRecord(output_length));
    return success;
}

}  // namespace kyncard
