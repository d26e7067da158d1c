// The two composite per-axis status words on the virtual card: flag words
// read first, then the axis' query with its letter; bits from the flags and
// from letters at fixed places of the reply; an empty reply leaves the word
// alone; and no letter is taken from past the reply's end or its 128 bytes.
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "support/sim_fixture.h"

namespace {

using kyntest::Steps;
using Strings = std::vector<std::string>;

constexpr uint32_t kUntouched = 0x5A5A5A5Au;

using StatusWordCall = KynResultCode(KYN_CALL*)(KynHandle, int32_t, uint32_t*);

class StatusWords : public kyntest::SimCard {
protected:
    // Bytes queued as they are, without a terminator unless they hold one.
    static void QueueBytes(const std::string& bytes) {
        ASSERT_NE(KynSimQueueReply(kCard, bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
    }
};

std::string Query(const char* text) { return std::string("query \"") + text + "\""; }

// ---- GetKynAxisFlags ------------------------------------------------------

TEST_F(StatusWords, AxisFlagsReadsDoneThenLimitThenQueriesWithTheAxisLetter) {
    struct Case {
        int32_t axis;
        const char* query;
    };
    const Case cases[] = {
        {KYN_AXIS_X, "AXQA"}, {KYN_AXIS_Y, "AYQA"}, {KYN_AXIS_T, "ATQA"},
        {KYN_AXIS_W, "AWQA"}, {KYN_AXIS_K, "AKQA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        KynSimTraceClear();
        QueueReply("PxxH");
        uint32_t word = kUntouched;
        EXPECT_EQ(GetKynAxisFlags(handle, c.axis, &word), KynSuccess);
        EXPECT_EQ(Steps(), (Strings{"read-done", "read-limit", "pause 5", Query(c.query)}));
        // The query goes with its terminator: five bytes.
        const auto queries = kyntest::Requests(KYN_IOCTL_SEND_QUERY);
        ASSERT_EQ(queries.size(), 1u);
        EXPECT_EQ(queries[0].input.size(), 5u);
        EXPECT_EQ(queries[0].output_length, 128u);
    }
}

TEST_F(StatusWords, AxisFlagsBitsComeFromTheFlagWordsAndTheReplyLetters) {
    struct Case {
        const char* what;
        int32_t axis;
        uint32_t done;
        uint32_t limit;
        const char* reply;
        uint32_t word;
    };
    const Case cases[] = {
        {"reverse, done, at home", KYN_AXIS_Y, 0x0002, 0x0000, "MxxH", 11},
        {"everything", KYN_AXIS_Y, 0x0002, 0x0002, "MxxH", 15},
        {"forward, nothing", KYN_AXIS_Y, 0x0000, 0x0000, "PxxP", 0},
        {"other axes' flags only", KYN_AXIS_Y, 0x03FD, 0xFFFFFFFD, "PDLx", 0},
        {"limit of K", KYN_AXIS_K, 0x0000, 0x0200, "P", 4},
        {"done of X, reverse", KYN_AXIS_X, 0x0001, 0x0000, "M", 3},
        // The second and third letters are not looked at: done and limit come
        // from the driver's words, whatever the reply says there.
        {"done and limit letters ignored", KYN_AXIS_Z, 0x0000, 0x0000, "PDLx", 0},
        // Upper case only, and only at their own places.
        {"lower case", KYN_AXIS_Z, 0, 0, "mxxh", 0},
        {"letters shifted", KYN_AXIS_Z, 0, 0, "xMxxH", 0},
        {"H first", KYN_AXIS_Z, 0, 0, "HHHH", 8},
        // A reply shorter than the tested place never matches there.
        {"three characters", KYN_AXIS_Z, 0, 0, "MMM", 1},
        {"one character", KYN_AXIS_Z, 0, 0, "x", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetFlags(KYN_SIM_DONE_FLAGS, c.done);
        SetFlags(KYN_SIM_LIMIT_FLAGS, c.limit);
        SetFlags(KYN_SIM_SLIP_FLAGS, 0xFFFFFFFFu);  // not part of this word
        QueueReply(c.reply);
        uint32_t word = kUntouched;
        EXPECT_EQ(GetKynAxisFlags(handle, c.axis, &word), KynSuccess);
        EXPECT_EQ(word, c.word);
    }
}

// ---- GetKynEncoderFlags ---------------------------------------------------

TEST_F(StatusWords, EncoderFlagsReadsSlipThenQueriesWithTheAxisLetter) {
    struct Case {
        int32_t axis;
        const char* query;
    };
    const Case cases[] = {
        {KYN_AXIS_X, "AXEA"}, {KYN_AXIS_Z, "AZEA"}, {KYN_AXIS_R, "AREA"},
        {KYN_AXIS_S, "ASEA"}, {KYN_AXIS_K, "AKEA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        KynSimTraceClear();
        QueueReply("xxxxx");
        uint32_t word = kUntouched;
        EXPECT_EQ(GetKynEncoderFlags(handle, c.axis, &word), KynSuccess);
        EXPECT_EQ(Steps(), (Strings{"read-slip", "pause 5", Query(c.query)}));
        const auto queries = kyntest::Requests(KYN_IOCTL_SEND_QUERY);
        ASSERT_EQ(queries.size(), 1u);
        EXPECT_EQ(queries[0].input.size(), 5u);
    }
}

TEST_F(StatusWords, EncoderFlagsBitsComeFromTheSlipWordAndTheReplyLetters) {
    struct Case {
        const char* what;
        int32_t axis;
        uint32_t slip;
        const char* reply;
        uint32_t word;
    };
    const Case cases[] = {
        {"everything", KYN_AXIS_Y, 0x0002, "EExPH", 31},
        {"everything, any third letter", KYN_AXIS_Y, 0x0002, "EEEPH", 31},
        {"first E only", KYN_AXIS_Y, 0x0000, "Eabcd", 1},
        {"second E only", KYN_AXIS_Y, 0x0000, "xExxx", 2},
        {"P only", KYN_AXIS_Y, 0x0000, "xxxPx", 8},
        {"H only", KYN_AXIS_Y, 0x0000, "xxxxH", 16},
        {"slip only", KYN_AXIS_V, 0x0020, "xxxxx", 4},
        {"other axes' slip", KYN_AXIS_V, 0xFFFFFFDFu, "xxxxx", 0},
        {"lower case", KYN_AXIS_Y, 0, "eexph", 0},
        {"letters at wrong places", KYN_AXIS_Y, 0, "PHEE", 0},
        // Short replies: places past the end never match.
        {"two characters", KYN_AXIS_Y, 0, "EE", 3},
        {"four characters", KYN_AXIS_Y, 0, "EExP", 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetFlags(KYN_SIM_SLIP_FLAGS, c.slip);
        SetFlags(KYN_SIM_DONE_FLAGS, 0xFFFFFFFFu);  // not part of this word
        SetFlags(KYN_SIM_LIMIT_FLAGS, 0xFFFFFFFFu);
        QueueReply(c.reply);
        uint32_t word = kUntouched;
        EXPECT_EQ(GetKynEncoderFlags(handle, c.axis, &word), KynSuccess);
        EXPECT_EQ(word, c.word);
    }
}

// ---- both words -----------------------------------------------------------

struct Composite {
    const char* name;
    StatusWordCall call;
    Strings reads;      // the flag requests before the query
    const char* query;  // for axis X
};
const Composite kComposites[] = {
    {"GetKynAxisFlags", GetKynAxisFlags, {"read-done", "read-limit"}, "AXQA"},
    {"GetKynEncoderFlags", GetKynEncoderFlags, {"read-slip"}, "AXEA"},
};

TEST_F(StatusWords, BadAxisSendsNothingAndLeavesTheWord) {
    const int32_t bad_axes[] = {0, 3, 1024, -1, INT32_MIN, 0x180};
    for (const Composite& c : kComposites) {
        for (const int32_t axis : bad_axes) {
            SCOPED_TRACE(std::string(c.name) + " axis " + std::to_string(axis));
            KynSimTraceClear();
            QueueReply("MEEPH");
            uint32_t word = kUntouched;
            EXPECT_EQ(c.call(handle, axis, &word), KynInvalidAxis);
            EXPECT_EQ(word, kUntouched);
            EXPECT_EQ(Steps(), Strings{});
            KynSimClearReplies(kCard);
        }
    }
}

// An empty reply, and a query request that fails, both give 2 after the flag
// words were read; the caller's word is not written.
TEST_F(StatusWords, EmptyReplyReturnsNoReplyAndLeavesTheWord) {
    for (const Composite& c : kComposites) {
        for (const bool fail_request : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (fail_request ? " failed request" : " empty reply"));
            SetFlags(KYN_SIM_DONE_FLAGS, 0x3FF);
            SetFlags(KYN_SIM_LIMIT_FLAGS, 0x3FF);
            SetFlags(KYN_SIM_SLIP_FLAGS, 0x3FF);
            KynSimTraceClear();
            if (fail_request) {
                QueueReply("MEEPH");
                ASSERT_NE(KynSimFailRequests(kCard, KYN_IOCTL_SEND_QUERY, 1), 0);
            }
            uint32_t word = kUntouched;
            EXPECT_EQ(c.call(handle, KYN_AXIS_X, &word), KynNoReply);
            EXPECT_EQ(word, kUntouched);
            Strings expected = c.reads;
            expected.push_back("pause 5");
            expected.push_back(Query(c.query));
            EXPECT_EQ(Steps(), expected);
            KynSimClearReplies(kCard);
        }
    }
}

// A failed flag request is not judged: the flag reads as clear, the letters
// still count and the call succeeds.
TEST_F(StatusWords, FailedFlagRequestReadsAsClear) {
    SetFlags(KYN_SIM_DONE_FLAGS, 0x3FF);
    SetFlags(KYN_SIM_LIMIT_FLAGS, 0x3FF);
    SetFlags(KYN_SIM_SLIP_FLAGS, 0x3FF);
    ASSERT_NE(KynSimFailRequests(kCard, KYN_IOCTL_GET_DONE_FLAGS, 1), 0);
    QueueReply("MxxH");
    uint32_t word = kUntouched;
    EXPECT_EQ(GetKynAxisFlags(handle, KYN_AXIS_Y, &word), KynSuccess);
    EXPECT_EQ(word, 1u + 4u + 8u);

    ASSERT_NE(KynSimFailRequests(kCard, KYN_IOCTL_GET_SLIP_FLAGS, 1), 0);
    QueueReply("EExPH");
    word = kUntouched;
    EXPECT_EQ(GetKynEncoderFlags(handle, KYN_AXIS_Y, &word), KynSuccess);
    EXPECT_EQ(word, 1u + 2u + 8u + 16u);
}

// A driver that fills all 128 bytes without a terminator: the letters at the
// tested places still count and nothing past the area is read (the
// sanitizer build would report a read past the library's reply area).
TEST_F(StatusWords, UnterminatedFullReplyIsReadWithinItsArea) {
    std::string reply(128, 'x');
    reply[0] = 'M';
    reply[3] = 'H';
    QueueBytes(reply);
    uint32_t word = kUntouched;
    EXPECT_EQ(GetKynAxisFlags(handle, KYN_AXIS_U, &word), KynSuccess);
    EXPECT_EQ(word, 9u);

    reply.assign(128, 'E');
    reply[3] = 'P';
    reply[4] = 'H';
    QueueBytes(reply);
    word = kUntouched;
    EXPECT_EQ(GetKynEncoderFlags(handle, KYN_AXIS_U, &word), KynSuccess);
    EXPECT_EQ(word, 27u);
}

// A short reply after a full one: the full one's letters are still in the
// stack where the library's reply area lay, so a reader that looked past the
// short reply's end, or did not start from a clean area, would find them.
TEST_F(StatusWords, ShortReplyAfterAFullOneDoesNotSeeTheOldLetters) {
    struct Case {
        const char* what;
        StatusWordCall call;
        std::string full;
        std::string short_reply;  // queued as these bytes exactly
        uint32_t full_word;
        uint32_t short_word;
    };
    const Case cases[] = {
        {"axis, terminated", GetKynAxisFlags, "MxxH", std::string("M\0", 2), 9, 1},
        {"axis, unterminated", GetKynAxisFlags, "MxxH", "Mx", 9, 1},
        {"encoder, terminated", GetKynEncoderFlags, "EExPH", std::string("E\0", 2), 27, 1},
        {"encoder, unterminated", GetKynEncoderFlags, "EExPH", "EEx", 27, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both queued first, so that nothing runs between the two calls to
        // overwrite the stack they share.
        QueueReply(c.full.c_str());
        QueueBytes(c.short_reply);
        uint32_t full_word = kUntouched;
        uint32_t short_word = kUntouched;
        const KynResultCode full_result = c.call(handle, KYN_AXIS_Z, &full_word);
        const KynResultCode short_result = c.call(handle, KYN_AXIS_Z, &short_word);
        ASSERT_EQ(full_result, KynSuccess);
        ASSERT_EQ(full_word, c.full_word);
        EXPECT_EQ(short_result, KynSuccess);
        EXPECT_EQ(short_word, c.short_word);
    }
}

}  // namespace
