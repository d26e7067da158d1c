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

// Where --trace lines go: null for nowhere.
void SetTraceStream(std::FILE* stream);

// The Answerer of every session: the request made straight to the card, the
// bytes it wrote taken from the virtual card's record of the request.
bool AnswerRequest(HostedCard& card, uint32_t code, const uint8_t* input, uint32_t input_length,
                   uint32_t output_length, std::vector<uint8_t>& output);

}  // namespace kyncard
