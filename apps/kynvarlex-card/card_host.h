// The virtual cards behind the server's sockets, reached through the public
// API of kynvarlex-sim only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "session.h"

namespace kyncard {

// Creates and opens the virtual card behind device; false with a message.
bool OpenHostedCard(HostedCard& card, std::string& error);
void CloseHostedCard(HostedCard& card);

// Makes card answer from the trace file at path (--replay); false with a
// message naming the line for a file that cannot be replayed.
bool LoadReplay(HostedCard& card, const std::string& path, std::string& error);

// After a request: true once the replay on card has stopped at a difference,
// with the sentence that says where. A replay that has just seen its last
// recorded request is logged once.
bool ReplayStopped(HostedCard& card, std::string& message);
// At the end: true when card has a replay that has not seen all its requests.
bool ReplayIncomplete(HostedCard& card, std::string& message);

// Where --trace lines go: null for nowhere, and then the virtual card keeps no
// record at all.
void SetTraceStream(std::FILE* stream);

// The Answerer of every session: the request made straight to the card, and
// the bytes it wrote, as many as it says it wrote.
bool AnswerRequest(HostedCard& card, uint32_t code, const uint8_t* input, uint32_t input_length,
                   uint32_t output_length, std::vector<uint8_t>& output);

// The Pauser of every session: the card's virtual clock moves on by ms, and the pause goes
// into the trace.
void PauseCard(HostedCard& card, uint32_t ms);

}  // namespace kyncard
