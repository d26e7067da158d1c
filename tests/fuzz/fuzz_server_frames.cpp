// The card server's frame reader on any bytes: a session is fed the input in
// pieces whose sizes come from the input itself, and answers from a real
// virtual card. Whatever arrives, the session must either answer within the
// frame limits or close; the sanitizers catch any read past what was given.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "card_host.h"
#include "kynsim.h"
#include "kyntransport.h"
#include "session.h"

namespace {

kyncard::HostedCard& Card() {
    static kyncard::HostedCard card = [] {
        kyncard::HostedCard made;
        made.device = "Fuzz";
        std::string error;
        kyncard::OpenHostedCard(made, error);
        return made;
    }();
    return card;
}

// Every reply frame the session wrote must be whole and within its limits.
void CheckOutput(std::span<const uint8_t> output) {
    size_t at = 0;
    while (at < output.size()) {
        if (output.size() - at < KYN_FRAME_HEADER_SIZE) __builtin_trap();
        uint32_t type = 0;
        uint32_t body = 0;
        std::memcpy(&type, output.data() + at, 4);
        std::memcpy(&body, output.data() + at + 4, 4);
        if (type != KYN_FRAME_WELCOME && type != KYN_FRAME_REPLY) __builtin_trap();
        if (type == KYN_FRAME_REPLY && body > KYN_REPLY_FIXED_SIZE + KYN_WIRE_MAX_OUTPUT)
            __builtin_trap();
        if (output.size() - at - KYN_FRAME_HEADER_SIZE < body) __builtin_trap();
        at += KYN_FRAME_HEADER_SIZE + body;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kyncard::HostedCard& card = Card();
    kyncard::Session session(card, kyncard::AnswerRequest);
    size_t at = 0;
    while (at < size) {
        // One byte says how much of the rest arrives in this piece.
        const size_t piece = std::min<size_t>(size - at - 1, data[at] % 64 + 1);
        std::vector<uint8_t> bytes(data + at + 1, data + at + 1 + piece);
        at += piece + 1;
        kyncard::Verdict verdict = session.Feed(bytes.data(), bytes.size());
        // As the server does: send the replies, then take the frames that
        // waited for room.
        while (!session.Unsent().empty()) {
            CheckOutput(session.Unsent());
            session.Sent(session.Unsent().size());
            if (verdict == kyncard::Verdict::Continue) verdict = session.Take();
        }
        if (verdict == kyncard::Verdict::Close) break;
    }
    if (card.held != session.Owns()) __builtin_trap();
    return 0;
}
