// One connection's side of the frames, without the socket: bytes go in, reply
// bytes come out, and a malformed frame ends the session with a reason. The
// server receives straight into the session's buffer; the fuzzer feeds it
// anything.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kyntransport.h"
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
    uint32_t clock_rate = KYN_CLOCK_REAL;  // the server's --clock, as the welcome gives it
};

// What the server should do once a session has taken its bytes.
enum class Verdict { Continue, Close };

// Answers one request on a card: the card's success value, and in output the
// bytes it wrote (at most output_length).
using Answerer = bool (*)(HostedCard& card, uint32_t code, const uint8_t* input,
                          uint32_t input_length, uint32_t output_length,
                          std::vector<uint8_t>& output);

// Moves a card on the virtual clock on by an owner's pause of ms milliseconds.
using Pauser = void (*)(HostedCard& card, uint32_t ms);

// The input is one buffer with the frames not yet taken between two offsets:
// frames are taken where they lie, and only a frame cut by the buffer's end
// is moved, to its front. The buffer grows to a frame's declared size only
// once the frame's header has been judged, and shrinks back after it. The
// output is one buffer that is sent from an offset and emptied when all of it
// has gone.
class Session {
public:
    // pause null: pause frames are refused.
    Session(HostedCard& card, Answerer answer, Pauser pause = nullptr)
        : card_(card), answer_(answer), pause_(pause) {}
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Where the next bytes from the client go: room for at least the rest of
    // the frame begun, or a few small frames.
    std::span<uint8_t> ReceiveArea();
    // count bytes have arrived in ReceiveArea(): takes the whole frames.
    Verdict Received(size_t count) {
        end_ += count;
        return Take();
    }
    // Takes the whole frames received, until the unsent output reaches
    // kOutputHigh: a client that does not read its replies is not answered
    // further until it does. Close means the connection ends (after Unsent()
    // is sent), with Reason() saying why for the log.
    Verdict Take();
    // Received() of a copy of the bytes, for the fuzzer and the tests.
    Verdict Feed(const uint8_t* bytes, size_t length);

    // Reply frames not yet sent, and how many of them were sent.
    std::span<const uint8_t> Unsent() const noexcept {
        return {output_.data() + sent_, output_.size() - sent_};
    }
    void Sent(size_t count) noexcept;

    const std::string& Reason() const noexcept { return reason_; }
    // One line for the log on a session's event (a hello taken, a refusal).
    std::vector<std::string>& Events() noexcept { return events_; }
    bool Greeted() const noexcept { return greeted_; }
    bool Owns() const noexcept { return owns_; }
    // A frame has begun and not ended: its bytes so far are held, or the rest
    // of a refused body is still being skipped.
    bool MidFrame() const noexcept { return end_ > begin_ || skip_ > 0; }
    // Whole frames taken so far, the hello among them: a server that times a
    // frame from its first byte starts again when this moves.
    uint64_t FramesTaken() const noexcept { return frames_taken_; }

    // Unsent output past which no more frames are taken.
    static constexpr size_t kOutputHigh = size_t{64} * 1024;
    // Room offered to a read beyond the frame begun, and the most kept once
    // the buffer is empty again.
    static constexpr size_t kReadRoom = 4096;
    static constexpr size_t kKeptRoom = size_t{16} * 1024;

private:
    Verdict TakeFrame(bool& taken);
    Verdict JudgeRequest(uint32_t body, bool& taken);
    Verdict TakeHello();
    Verdict TakeRequest();
    Verdict TakePause();
    Verdict Refuse(std::string reason);
    void Skip() noexcept;
    void Consume(size_t frame) noexcept;
    void AppendFrame(uint32_t type, const uint32_t* words, size_t count, const uint8_t* tail,
                     size_t tail_length);

    HostedCard& card_;
    Answerer answer_;
    const uint8_t* Frame() const noexcept { return input_.data() + begin_; }
    size_t Pending() const noexcept { return end_ - begin_; }
    Pauser pause_;

    std::vector<uint8_t> input_;
    size_t begin_ = 0;     // the first byte not taken
    size_t end_ = 0;       // past the last byte received
    size_t skip_ = 0;      // bytes of a refused body still to come and be dropped
    bool judged_ = false;  // the request at begin_ passed its head and awaits its input
    std::vector<uint8_t> output_;
    size_t sent_ = 0;
    std::vector<uint8_t> reply_;  // the card's output of the current request
    std::vector<std::string> events_;
    std::string reason_;
    uint64_t frames_taken_ = 0;
    bool greeted_ = false;
    bool owns_ = false;
    bool observer_ = false;
};

}  // namespace kyncard
