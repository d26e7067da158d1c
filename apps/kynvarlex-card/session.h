// One connection's side of the frames, without the socket: bytes go in, reply
// bytes come out, and a malformed frame ends the session with a reason. The
// server feeds it what the socket read; the fuzzer feeds it anything.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kynvarlex.h"

namespace kyncard {

// A card the server hosts, shared by the sessions of its socket.
struct HostedCard {
    std::string device;       // the name clients open, e.g. "Kyn0"
    std::string card;         // the virtual card behind it, e.g. "simKyn0"
    std::string description;  // its card description file, or empty for the defaults
    KynHandle handle = nullptr;
    bool held = false;       // a session holds it as owner
    bool replaying = false;  // answers from a trace file (--replay)
    bool replay_done_logged = false;
};

// What the server should do once a session has taken its bytes.
enum class Verdict { Continue, Close };

// Answers one request on a card: the card's success value, and in output the
// bytes it wrote (at most output_length).
using Answerer = bool (*)(HostedCard& card, uint32_t code, const uint8_t* input,
                          uint32_t input_length, uint32_t output_length,
                          std::vector<uint8_t>& output);

class Session {
public:
    Session(HostedCard& card, Answerer answer) : card_(card), answer_(answer) {}
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Takes bytes from the client. Reply frames are appended to Output();
    // Close means the connection ends (after Output() is sent), with
    // Reason() saying why for the log.
    Verdict Feed(const uint8_t* bytes, size_t length);

    std::vector<uint8_t>& Output() noexcept { return output_; }
    const std::string& Reason() const noexcept { return reason_; }
    // One line for the log on a session's event (a hello taken, a refusal).
    std::vector<std::string>& Events() noexcept { return events_; }
    bool Greeted() const noexcept { return greeted_; }
    bool Owns() const noexcept { return owns_; }

private:
    Verdict TakeFrame(bool& taken);
    Verdict TakeHello();
    Verdict TakeRequest();
    Verdict Refuse(std::string reason);
    void AppendFrame(uint32_t type, const uint32_t* words, size_t count, const uint8_t* tail,
                     size_t tail_length);

    HostedCard& card_;
    Answerer answer_;
    // The frame being read begins taken_ bytes into pending_.
    const uint8_t* Frame() const noexcept { return pending_.data() + taken_; }
    size_t Pending() const noexcept { return pending_.size() - taken_; }

    std::vector<uint8_t> pending_;  // bytes received and not yet dropped
    size_t taken_ = 0;              // bytes of pending_ in frames already taken
    std::vector<uint8_t> output_;
    std::vector<uint8_t> reply_;  // the card's output of the current request
    std::vector<std::string> events_;
    std::string reason_;
    bool greeted_ = false;
    bool owns_ = false;
    bool observer_ = false;
};

}  // namespace kyncard
