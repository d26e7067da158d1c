// The card server's frame reader without a socket: one stream of frames, cut
// into reads at every place and in many sizes, must give the same answers in
// the same order as the whole stream in one read, and every request must
// reach the card with its own input, whatever read it arrived in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kynsim.h"
#include "kyntransport.h"
#include "session.h"

namespace {

// What the card was asked, request by request.
struct Asked {
    uint32_t code;
    std::vector<uint8_t> input;
    uint32_t output_length;
    bool operator==(const Asked&) const = default;
};

std::vector<Asked>* asked = nullptr;  // the current test's record
std::vector<uint32_t>* paused = nullptr;

// A card that records each request and writes its declared output: each
// byte the request's number and its offset, so replies cannot be mistaken.
bool RecordingCard(kyncard::HostedCard& /*card*/, uint32_t code, const uint8_t* input,
                   uint32_t input_length, uint32_t output_length, std::vector<uint8_t>& output) {
    asked->push_back({code, std::vector<uint8_t>(input, input + input_length), output_length});
    output.resize(output_length);
    for (uint32_t i = 0; i < output_length; ++i)
        output[i] = static_cast<uint8_t>(asked->size() * 31 + i);
    return true;
}

void RecordingPause(kyncard::HostedCard& /*card*/, uint32_t ms) { paused->push_back(ms); }

// Bytes are appended by growing once and copying in: gcc 12's overflow
// warnings misread vector inserts at -O3.
void Append(std::vector<uint8_t>& out, const uint8_t* bytes, size_t length) {
    if (length == 0) return;
    const size_t at = out.size();
    out.resize(at + length);
    std::memcpy(out.data() + at, bytes, length);
}
void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
    Append(out, bytes.data(), bytes.size());
}

void PutWords(std::vector<uint8_t>& out, std::initializer_list<uint32_t> words) {
    Append(out, reinterpret_cast<const uint8_t*>(std::data(words)),
           words.size() * sizeof(uint32_t));
}

std::vector<uint8_t> Hello() {
    std::vector<uint8_t> frame;
    PutWords(frame, {KYN_FRAME_HELLO, KYN_HELLO_BODY_SIZE, KYN_WIRE_MAGIC, KYN_WIRE_VERSION,
                     KYN_ROLE_OWNER});
    return frame;
}

std::vector<uint8_t> Request(uint32_t code, uint32_t output_length,
                             const std::vector<uint8_t>& input) {
    std::vector<uint8_t> frame;
    PutWords(frame,
             {KYN_FRAME_REQUEST, static_cast<uint32_t>(KYN_REQUEST_FIXED_SIZE + input.size()), code,
              output_length});
    Append(frame, input);
    return frame;
}

std::vector<uint8_t> Pause(uint32_t ms) {
    std::vector<uint8_t> frame;
    PutWords(frame, {KYN_FRAME_PAUSE, KYN_PAUSE_BODY_SIZE, ms});
    return frame;
}

std::vector<uint8_t> Text(size_t length) {
    std::vector<uint8_t> text(length);
    for (size_t i = 0; i < length; ++i) text[i] = static_cast<uint8_t>('a' + i % 26);
    return text;
}

// A stream of frames and the requests the card must see from it.
struct Stream {
    std::vector<uint8_t> bytes;
    std::vector<Asked> requests;
    std::vector<uint32_t> pauses;

    void Add(uint32_t code, uint32_t output_length, const std::vector<uint8_t>& input) {
        const std::vector<uint8_t> frame = Request(code, output_length, input);
        Append(bytes, frame);
        requests.push_back({code, input, output_length});
    }
    void AddPause(uint32_t ms) {
        const std::vector<uint8_t> frame = Pause(ms);
        Append(bytes, frame);
        pauses.push_back(ms);
    }
};

// A few small frames of each kind: short enough to be cut at every place.
Stream SmallStream() {
    Stream stream;
    stream.bytes = Hello();
    stream.Add(KYN_IOCTL_GET_DONE_FLAGS, 4, {});
    stream.Add(KYN_IOCTL_SEND_COMMAND, 4, Text(5));
    stream.AddPause(20);
    stream.Add(KYN_IOCTL_READ_REGISTERS, 12, {0, 1, 0, 0, 12, 0, 0, 0});
    stream.Add(KYN_IOCTL_CLEAR_DONE_FLAGS, 0, {1, 0, 0, 0});
    return stream;
}

// Frames around the buffer's sizes: inputs beyond the room a read is offered
// and beyond the room kept, and replies enough to pass the output's high mark.
Stream LargeStream() {
    Stream stream;
    stream.bytes = Hello();
    for (const size_t length : {kyncard::Session::kReadRoom - 24, kyncard::Session::kReadRoom + 1,
                                kyncard::Session::kKeptRoom + 3, size_t{1}, size_t{200000}}) {
        stream.Add(KYN_IOCTL_SEND_COMMAND, 4, Text(length));
        stream.Add(KYN_IOCTL_GET_DONE_FLAGS, 4, {});
    }
    for (int i = 0; i < 6; ++i)
        stream.Add(KYN_IOCTL_READ_REGISTERS, KYN_SIM_MEMORY_SIZE, {0, 0, 0, 0, 0, 0x40, 0, 0});
    stream.AddPause(7);
    for (int i = 0; i < 300; ++i) stream.Add(KYN_IOCTL_GET_DONE_FLAGS, 4, {});
    return stream;
}

// What a session answered to a stream delivered in the given pieces, sent
// away as the server does: after each read, then the frames that waited.
struct Answered {
    std::vector<uint8_t> output;
    std::vector<Asked> requests;
    std::vector<uint32_t> pauses;
    bool closed = false;
    bool mid_frame = false;
};

Answered Deliver(const std::vector<uint8_t>& bytes, const std::vector<size_t>& pieces) {
    Answered answered;
    asked = &answered.requests;
    paused = &answered.pauses;
    kyncard::HostedCard card;
    card.clock_rate = KYN_CLOCK_VIRTUAL;
    kyncard::Session session(card, RecordingCard, RecordingPause);
    size_t at = 0;
    for (const size_t piece : pieces) {
        // Through the area the server reads into, in as many reads as it needs.
        size_t left = piece;
        while (left > 0) {
            const std::span<uint8_t> area = session.ReceiveArea();
            const size_t count = std::min(left, area.size());
            std::memcpy(area.data(), bytes.data() + at, count);
            at += count;
            left -= count;
            kyncard::Verdict verdict = session.Received(count);
            while (verdict == kyncard::Verdict::Continue && !session.Unsent().empty()) {
                const std::span<const uint8_t> unsent = session.Unsent();
                Append(answered.output, unsent.data(), unsent.size());
                session.Sent(unsent.size());
                verdict = session.Take();
            }
            if (verdict == kyncard::Verdict::Close) {
                answered.closed = true;
                return answered;
            }
        }
    }
    answered.mid_frame = session.MidFrame();
    return answered;
}

// The answers a stream must get: a welcome, then one reply per request and
// one resumed frame per pause, in the stream's order.
std::vector<uint8_t> ExpectedOutput(const Stream& stream) {
    std::vector<uint8_t> out;
    PutWords(out, {KYN_FRAME_WELCOME, KYN_WELCOME_BODY_SIZE, KYN_WIRE_MAGIC, KYN_WIRE_VERSION,
                   KYN_WELCOME_ACCEPTED, KYN_CLOCK_VIRTUAL});
    size_t request = 0;
    size_t pause = 0;
    size_t at = Hello().size();
    while (at < stream.bytes.size()) {
        uint32_t type = 0;
        uint32_t body = 0;
        std::memcpy(&type, stream.bytes.data() + at, 4);
        std::memcpy(&body, stream.bytes.data() + at + 4, 4);
        at += KYN_FRAME_HEADER_SIZE + body;
        if (type == KYN_FRAME_PAUSE) {
            PutWords(out, {KYN_FRAME_RESUMED, KYN_PAUSE_BODY_SIZE, stream.pauses[pause++]});
            continue;
        }
        const Asked& asked_here = stream.requests[request++];
        PutWords(out, {KYN_FRAME_REPLY, KYN_REPLY_FIXED_SIZE + asked_here.output_length,
                       asked_here.code, 1, 0});
        for (uint32_t i = 0; i < asked_here.output_length; ++i)
            out.push_back(static_cast<uint8_t>(request * 31 + i));
    }
    return out;
}

void ExpectWhole(const Stream& stream, const Answered& answered, const std::string& how) {
    SCOPED_TRACE(how);
    ASSERT_FALSE(answered.closed);
    EXPECT_FALSE(answered.mid_frame);
    EXPECT_TRUE(answered.requests == stream.requests) << answered.requests.size() << " requests";
    EXPECT_EQ(answered.pauses, stream.pauses);
    EXPECT_TRUE(answered.output == ExpectedOutput(stream));
}

TEST(SessionFrames, ASmallStreamCutAtAnyTwoPlacesGetsTheSameAnswers) {
    const Stream stream = SmallStream();
    const size_t length = stream.bytes.size();
    ExpectWhole(stream, Deliver(stream.bytes, {length}), "in one read");
    for (size_t first = 1; first < length; ++first) {
        for (size_t second = first; second < length; ++second) {
            const Answered answered =
                Deliver(stream.bytes, {first, second - first, length - second});
            if (answered.closed || answered.mid_frame || answered.requests != stream.requests ||
                answered.output != ExpectedOutput(stream)) {
                ExpectWhole(stream, answered,
                            "cut at " + std::to_string(first) + " and " + std::to_string(second));
                return;
            }
        }
    }
}

struct Pieces {
    const char* name;
    size_t size;  // bytes per read; 0: the whole stream at once
};

class SessionReads : public ::testing::TestWithParam<Pieces> {};

TEST_P(SessionReads, ALargeStreamGetsEveryAnswerInOrder) {
    const Stream stream = LargeStream();
    std::vector<size_t> pieces;
    const size_t size = GetParam().size == 0 ? stream.bytes.size() : GetParam().size;
    for (size_t at = 0; at < stream.bytes.size(); at += size)
        pieces.push_back(std::min(size, stream.bytes.size() - at));
    ExpectWhole(stream, Deliver(stream.bytes, pieces), GetParam().name);
}

const Pieces kPieces[] = {
    {"AllAtOnce", 0},
    {"OneByte", 1},
    {"ThreeBytes", 3},
    {"SevenBytes", 7},
    {"AHeader", KYN_FRAME_HEADER_SIZE},
    {"ARequestHead", KYN_FRAME_HEADER_SIZE + KYN_REQUEST_FIXED_SIZE},
    {"AReadRoom", kyncard::Session::kReadRoom},
    {"AReadRoomAndOne", kyncard::Session::kReadRoom + 1},
    {"TheKeptRoomLessOne", kyncard::Session::kKeptRoom - 1},
};

INSTANTIATE_TEST_SUITE_P(Table, SessionReads, ::testing::ValuesIn(kPieces),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
