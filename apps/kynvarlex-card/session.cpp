/*
 * Turns a client's byte stream into answered frames for one hosted card. Received() leads to
 * Take(), which hands the frame at begin_ to TakeFrame(); that demands a hello first, then routes
 * pauses and requests, and replies gather in output_ until Sent() reports them gone. begin_ and
 * end_ bound the input not yet taken, while skip_ and judged_ carry a half-arrived request from
 * one call to the next. After a stop at kOutputHigh, Take() has to be called again once output has
 * gone, since whole frames may already lie in the buffer.
 */
#include "session.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "kyntransport.h"
#include "request_rules.h"

namespace kyncard {

namespace {

// Copied rather than read through a cast, because a frame can start at any byte of the buffer.
// index counts words, so index 1 is bytes 4 to 7, in the machine's own byte order; callers make
// sure first that those bytes have arrived.
uint32_t WordAt(const uint8_t* bytes, size_t index) {
    uint32_t word = 0;
    std::memcpy(&word, bytes + index * 4, 4);
    return word;
}

// A request's header and the fixed part of its body: enough to judge it.
constexpr size_t kRequestHead = KYN_FRAME_HEADER_SIZE + KYN_REQUEST_FIXED_SIZE;

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

}  // namespace

// Only an accepted owner has owns_ set, so an observer, or a second owner refused as busy, leaves
// the first owner's hold in place when it ends.
Session::~Session() {
    if (owns_) card_.held = false;
}

std::span<uint8_t> Session::ReceiveArea() {
    size_t want = kReadRoom;
    // Only a request whose head has passed may make the buffer grow to its size.
    if (judged_) {
        // With 3000 bytes of a 10000-byte frame pending, want becomes 7000; with 8000 pending, the
        // 2000 missing fit in kReadRoom and want stays 4096.
        const size_t frame = KYN_FRAME_HEADER_SIZE + size_t{WordAt(Frame(), 1)};
        if (frame > Pending()) want = std::max(want, frame - Pending());
    }
    if (input_.size() - end_ < want) {
        if (begin_ > 0) {
            // memmove, since the old and new places can overlap. Both offsets change only after
            // the move, because Frame() and Pending() are computed from them.
            std::memmove(input_.data(), Frame(), Pending());
            end_ -= begin_;
            begin_ = 0;
        }
        // Growing may move the storage, so a span from an earlier call must not be used after
        // this.
        if (input_.size() - end_ < want) input_.resize(end_ + want);
    }
    return {input_.data() + end_, input_.size() - end_};
}

Verdict Session::Take() {
    Skip();
    Verdict verdict = Verdict::Continue;
    // While skip_ is above zero the next bytes belong to a refused body and must not be read as a
    // header. The output limit is tested between frames, so the last reply taken may carry the
    // output past it.
    while (skip_ == 0 && Pending() >= KYN_FRAME_HEADER_SIZE && Unsent().size() < kOutputHigh) {
        bool taken = false;
        verdict = TakeFrame(taken);
        // Continue with taken still false means the frame is incomplete; without this break the
        // loop would spin on the same bytes.
        if (verdict == Verdict::Close || !taken) break;
        Skip();
    }
    if (begin_ == end_) {
        begin_ = end_ = 0;
        // A bulk frame's room is not kept for the small frames that follow.
        if (input_.size() > kKeptRoom) {
            // clear() alone keeps the capacity; the size of 0 makes the next ReceiveArea()
            // allocate kReadRoom afresh.
            input_.clear();
            input_.shrink_to_fit();
        }
    }
    return verdict;
}

Verdict Session::Feed(const uint8_t* bytes, size_t length) {
    Verdict verdict = Verdict::Continue;
    // ReceiveArea() offers at least kReadRoom bytes, so each turn makes progress. A Close leaves
    // the rest of the bytes unread.
    while (length > 0 && verdict == Verdict::Continue) {
        const std::span<uint8_t> area = ReceiveArea();
        const size_t count = std::min(length, area.size());
        std::memcpy(area.data(), bytes, count);
        bytes += count;
        length -= count;
        verdict = Received(count);
    }
    return verdict;
}

// After 300 of 1000 bytes, Unsent() starts at offset 300; the storage is emptied only when the
// last byte has gone. count must not exceed what Unsent() held.
void Session::Sent(size_t count) noexcept {
    sent_ += count;
    if (sent_ < output_.size()) return;
    output_.clear();
    sent_ = 0;
}

// Drops what has arrived of a body refused at its head.
void Session::Skip() noexcept {
    if (skip_ == 0) return;
    const size_t dropped = std::min(skip_, Pending());
    begin_ += dropped;
    skip_ -= dropped;
    // A refused request counts as taken only when its last input byte is dropped: with skip_ at
    // 100 and 40 bytes pending, 60 remain and the count waits.
    if (skip_ == 0) ++frames_taken_;
}

// Checks the header against what may come now before waiting for any body,
// so a client cannot make the server buffer a body it would refuse.
Verdict Session::TakeFrame(bool& taken) {
    const uint32_t type = WordAt(Frame(), 0);
    const uint32_t body = WordAt(Frame(), 1);
    if (!greeted_) {
        if (type != KYN_FRAME_HELLO || body != KYN_HELLO_BODY_SIZE) {
            return Refuse("refused: the first frame is not a hello (type " + std::to_string(type) +
                          ", " + std::to_string(body) + " bytes)");
        }
        if (Pending() < KYN_FRAME_HEADER_SIZE + body) return Verdict::Continue;
        const Verdict verdict = TakeHello();
        // Comes after TakeHello(), which reads the body through Frame(); moving begin_ earlier
        // would make it read the wrong bytes.
        Consume(KYN_FRAME_HEADER_SIZE + body);
        taken = true;
        return verdict;
    }
    if (type == KYN_FRAME_PAUSE) {
        if (body != KYN_PAUSE_BODY_SIZE)
            return Refuse("closed: a pause frame of " + std::to_string(body) + " bytes");
        if (Pending() < KYN_FRAME_HEADER_SIZE + body) return Verdict::Continue;
        const Verdict verdict = TakePause();
        Consume(KYN_FRAME_HEADER_SIZE + body);
        taken = true;
        return verdict;
    }
    if (type != KYN_FRAME_REQUEST) {
        return Refuse("closed: unexpected frame type " + std::to_string(type));
    }
    // This lower bound keeps the unsigned subtractions of KYN_REQUEST_FIXED_SIZE in JudgeRequest()
    // and TakeRequest() from wrapping.
    if (body < KYN_REQUEST_FIXED_SIZE)
        return Refuse("closed: short request frame of " + std::to_string(body) + " bytes");
    if (body > KYN_REQUEST_FIXED_SIZE + KYN_WIRE_MAX_INPUT)
        return Refuse("closed: oversized request frame of " + std::to_string(body) + " bytes");
    return JudgeRequest(body, taken);
}

// A request is judged on its head (code and declared output) before its
// input is awaited: a request the connection may not make is refused or
// answered there, and its input is dropped as it arrives, never held.
Verdict Session::JudgeRequest(uint32_t body, bool& taken) {
    if (Pending() < kRequestHead) return Verdict::Continue;
    const uint32_t input_length = body - KYN_REQUEST_FIXED_SIZE;
    const uint32_t code = WordAt(Frame(), 2);
    const uint32_t output_length = WordAt(Frame(), 3);
    // Input may arrive over many calls; judged_ lets the later ones go straight to the length
    // test.
    if (!judged_) {
        const RequestRule* rule = RuleOf(code);
        if (rule == nullptr) return Refuse("closed: unknown request code " + Hex(code));
        if (input_length > rule->max_input) {
            return Refuse("closed: " + std::string(RequestNameOf(code)) + " with " +
                          std::to_string(input_length) + " input bytes, beyond its limit of " +
                          std::to_string(rule->max_input));
        }
        if (output_length > rule->max_output) {
            return Refuse("closed: " + std::string(RequestNameOf(code)) + " declares " +
                          std::to_string(output_length) + " output bytes, beyond its limit of " +
                          std::to_string(rule->max_output));
        }
        if (observer_ && !rule->observer_may) {
            events_.push_back(std::string("refused ") + RequestNameOf(code) + " to an observer");
            // Same three words as an ordinary reply: the code, 0 for failure, and the error
            // number.
            const uint32_t refused[] = {code, 0, EPERM};
            AppendFrame(KYN_FRAME_REPLY, refused, 3, nullptr, 0);
            begin_ += kRequestHead;
            // Only the head is consumed here. With 1000 input bytes declared and 200 arrived, the
            // Skip() in Take() drops the 200 and leaves 800 to come.
            skip_ = input_length;
            // Skip() returns at once when skip_ is 0, so a request without input has to be counted
            // here.
            if (skip_ == 0) ++frames_taken_;
            taken = true;
            return Verdict::Continue;
        }
        judged_ = true;
    }
    if (Pending() < KYN_FRAME_HEADER_SIZE + uint64_t{body}) return Verdict::Continue;
    const Verdict verdict = TakeRequest();
    Consume(KYN_FRAME_HEADER_SIZE + body);
    taken = true;
    return verdict;
}

void Session::Consume(size_t frame) noexcept {
    begin_ += frame;
    // Without this the next frame would pass as already judged.
    judged_ = false;
    ++frames_taken_;
}

Verdict Session::TakeHello() {
    const uint8_t* body = Frame() + KYN_FRAME_HEADER_SIZE;
    const uint32_t magic = WordAt(body, 0);
    const uint32_t version = WordAt(body, 1);
    const uint32_t role = WordAt(body, 2);
    uint32_t status = KYN_WELCOME_ACCEPTED;
    std::string refusal;
    // A wrong magic closes without a welcome; the other refusals queue one first, so the client
    // can read its status.
    if (magic != KYN_WIRE_MAGIC) return Refuse("refused: the hello's magic is " + Hex(magic));
    if (version != KYN_WIRE_VERSION) {
        status = KYN_WELCOME_BAD_VERSION;
        refusal = "refused: hello of version " + std::to_string(version) + ", this server speaks " +
                  std::to_string(KYN_WIRE_VERSION);
    } else if (role != KYN_ROLE_OWNER && role != KYN_ROLE_OBSERVER) {
        status = KYN_WELCOME_BAD_ROLE;
        refusal = "refused: unknown role " + std::to_string(role);
    } else if (role == KYN_ROLE_OWNER && card_.held) {
        status = KYN_WELCOME_BUSY;
        refusal = "refused: the card is held by another program";
    }
    const uint32_t welcome[] = {KYN_WIRE_MAGIC, KYN_WIRE_VERSION, status, card_.clock_rate};
    AppendFrame(KYN_FRAME_WELCOME, welcome, 4, nullptr, 0);
    if (status != KYN_WELCOME_ACCEPTED) return Refuse(refusal);
    greeted_ = true;
    observer_ = role == KYN_ROLE_OBSERVER;
    owns_ = !observer_;
    // Taken only once every check has passed; the destructor gives it back.
    if (owns_) card_.held = true;
    events_.push_back(observer_ ? "opened as observer" : "opened as owner");
    return Verdict::Continue;
}

Verdict Session::TakeRequest() {
    const uint8_t* body = Frame() + KYN_FRAME_HEADER_SIZE;
    const uint32_t input_length = WordAt(Frame(), 1) - KYN_REQUEST_FIXED_SIZE;
    const uint32_t code = WordAt(body, 0);
    const uint32_t output_length = WordAt(body, 1);
    // The buffer is reused between requests, so bytes of the previous reply must go first.
    reply_.clear();
    const bool success =
        answer_(card_, code, body + KYN_REQUEST_FIXED_SIZE, input_length, output_length, reply_);
    // A failed request is answered with EIO and the session goes on.
    const uint32_t head[] = {code, success ? 1u : 0u, success ? 0u : static_cast<uint32_t>(EIO)};
    AppendFrame(KYN_FRAME_REPLY, head, 3, reply_.data(), reply_.size());
    return Verdict::Continue;
}

// An owner's pause moves the card's virtual clock on, and the answer says it has.
Verdict Session::TakePause() {
    if (observer_) return Refuse("closed: a pause from an observer, whose pauses are its own");
    if (card_.clock_rate != KYN_CLOCK_VIRTUAL || pause_ == nullptr)
        return Refuse("closed: a pause, but the card's clock is not virtual");
    const uint32_t ms = WordAt(Frame() + KYN_FRAME_HEADER_SIZE, 0);
    // The clock moves before the resumed frame is queued, and that frame echoes ms.
    pause_(card_, ms);
    AppendFrame(KYN_FRAME_RESUMED, &ms, 1, nullptr, 0);
    return Verdict::Continue;
}

Verdict Session::Refuse(std::string reason) {
    reason_ = std::move(reason);
    return Verdict::Close;
}

void Session::AppendFrame(uint32_t type, const uint32_t* words, size_t count, const uint8_t* tail,
                          size_t tail_length) {
    // The length excludes the header: three words and a 5-byte tail give 17.
    const uint32_t header[] = {type, static_cast<uint32_t>(count * 4 + tail_length)};
    const size_t at = output_.size();
    output_.resize(at + sizeof header + count * 4 + tail_length);
    uint8_t* out = output_.data() + at;
    std::memcpy(out, header, sizeof header);
    std::memcpy(out + sizeof header, words, count * 4);
    // An empty reply_ may have a null data(), which memcpy must not be given.
    if (tail_length > 0) std::memcpy(out + sizeof header + count * 4, tail, tail_length);
}

}  // namespace kyncard
