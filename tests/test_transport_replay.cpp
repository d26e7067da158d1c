// Replay in process: a program's trace, written out as text, loaded onto a
// fresh virtual card that knows nothing of the recorded card's state. The
// same calls then get the recorded answers; a changed call stops the replay
// at its line; a cut or corrupted file is refused with the line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "kynsim.h"
#include "kynvarlex.h"

namespace {

// Everything one run of the program got back, kept together so that a recorded run and a replayed
// one can be compared as a whole. A call added to RunProgram needs a field here and a term in
// operator==, or a wrong replayed answer to it goes unnoticed.
struct Results {
    KynResultCode text = KynSuccess, query = KynSuccess, positions = KynSuccess;
    char reply[128] = {};
    int32_t motor[10] = {};
    uint32_t done = 0, limit = 0;
    int32_t free_space = 0;

    // The reply is compared as text up to its first NUL, so bytes behind the terminator do not
    // count. All ten motor positions must agree.
    bool operator==(const Results& other) const {
        return text == other.text && query == other.query && positions == other.positions &&
               std::string(reply) == other.reply && std::equal(motor, motor + 10, other.motor) &&
               done == other.done && limit == other.limit && free_space == other.free_space;
    }
};

// The program: a handful of calls of each kind, one of them with an argument
// the test may change.
Results RunProgram(const char* card, const char* text = "AXMA100;GDID") {
    Results r;
    KynHandle handle = GetKynHandle(card);
    EXPECT_NE(handle, nullptr) << card;
    r.text = SendKynTextCommand(handle, text);
    r.query = SendKynQueryCommand(handle, "AXRP", r.reply);
    r.positions = GetMotorPositions(handle, r.motor);
    GetAllKynDoneFlags(handle, &r.done);
    ClrKynDoneFlags(handle, KYN_AXIS_Y);
    GetAllKynLimitFlags(handle, &r.limit);
    r.free_space = GetCmdBufferFree(handle);
    KynWait(3);
    CloseKynHandle(handle);
    return r;
}

std::string Status(const char* card) {
    char text[2048] = {};
    KynSimReplayStatus(card, text, sizeof text);
    return text;
}

class Replay : public ::testing::Test {
protected:
    void SetUp() override {
        KynSimReset();
        KynSimUseVirtualClock(1);
        // mkstemp replaces the X's in place and creates the file. Only the name is kept: the
        // descriptor is closed at once and WriteFile opens the path again.
        char pattern[] = "/tmp/kyn-replay-XXXXXX";
        const int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        close(fd);
        path_ = pattern;
    }
    void TearDown() override {
        std::remove(path_.c_str());
        KynSimReset();
        KynSimUseVirtualClock(0);
    }

    // Records the program on a card with state of its own and writes the
    // trace's text to the file.
    Results Record() {
        KynSimCreateCard("simRecorded");
        // The seven entries after the first three are written out and those after the thirteenth
        // are zero by initialization. The tests look for 100 and -2 in motor[0] and motor[1].
        const int32_t block[20] = {100, -2, 3, 0, 0, 0, 0, 0, 0, 0, 7, 8, 9};
        KynSimSetPositionBlock("simRecorded", block);
        KynSimQueueReplyText("simRecorded", "100");
        KynSimSetFlagWord("simRecorded", KYN_SIM_DONE_FLAGS, 0x3);
        KynSimSetFlagWord("simRecorded", KYN_SIM_LIMIT_FLAGS, 0x200);
        KynSimSetValue("simRecorded", KYN_SIM_COMMAND_SPACE, 77);
        KynSimTraceClear();
        const Results recorded = RunProgram("simRecorded");
        WriteFile(Describe());
        return recorded;
    }
    // Asks for the length with a null buffer first, then describes into a string one byte longer,
    // as the terminating NUL is written too; the last resize drops that NUL. No request may be
    // made between the two calls, or the length no longer fits.
    static std::string Describe() {
        std::string text(KynSimTraceDescribe(nullptr, 0) + 1, '\0');
        KynSimTraceDescribe(text.data(), text.size());
        text.resize(text.size() - 1);
        return text;
    }
    void WriteFile(const std::string& text) {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out << text;
    }

    std::string path_;
};

TEST_F(Replay, AProgramsOwnTraceReplaysWithTheRecordedAnswers) {
    const Results recorded = Record();
    ASSERT_EQ(recorded.motor[1], -2) << "the recording saw the card's own state";
    // This card gets none of the positions, reply, flags or command space that Record gave the
    // other one, so equal results can only come from the trace.
    KynSimCreateCard("simReplay");
    ASSERT_NE(KynSimReplayLoad("simReplay", path_.c_str()), 0) << Status("simReplay");
    EXPECT_EQ(KynSimReplayStatus("simReplay", nullptr, 0), KYN_SIM_REPLAY_RUNNING);

    const Results replayed = RunProgram("simReplay");
    EXPECT_TRUE(replayed == recorded);
    EXPECT_EQ(replayed.motor[0], 100);
    EXPECT_EQ(replayed.motor[1], -2);
    EXPECT_STREQ(replayed.reply, "100");
    EXPECT_EQ(replayed.limit, 0x200u);
    EXPECT_EQ(KynSimReplayStatus("simReplay", nullptr, 0), KYN_SIM_REPLAY_DONE)
        << Status("simReplay");
    // Seven are the calls between the open and the pause in RunProgram: text, query, positions,
    // done flags, clear, limit flags and free space. Open, pause and close are not counted as
    // requests.
    EXPECT_NE(Status("simReplay").find("all 7 requests as recorded"), std::string::npos)
        << Status("simReplay");
}

TEST_F(Replay, AChangedArgumentStopsAtItsLineAndEveryLaterRequestFails) {
    Record();
    KynSimCreateCard("simReplay");
    ASSERT_NE(KynSimReplayLoad("simReplay", path_.c_str()), 0);
    const Results replayed = RunProgram("simReplay", "AXMA101;GDID");
    EXPECT_EQ(replayed.text, KynCommandFailed);
    EXPECT_EQ(replayed.query, KynNoReply) << "the replay stays stopped";
    EXPECT_EQ(replayed.positions, KynCommandFailed);
    EXPECT_EQ(KynSimReplayStatus("simReplay", nullptr, 0), KYN_SIM_REPLAY_STOPPED);
    const std::string status = Status("simReplay");
    EXPECT_NE(status.find("trace line 1: expected: simRecorded IOCTL_SEND_COMMAND "
                          "\"AXMA100;GDID\" -> accepted 12; came: IOCTL_SEND_COMMAND "
                          "\"AXMA101;GDID\""),
              std::string::npos)
        << status;
}

// The first full run uses up all the recorded lines and leaves the replay done. One more request
// then turns a finished replay into a stopped one.
TEST_F(Replay, ARequestAfterTheLastLineStopsIt) {
    Record();
    KynSimCreateCard("simReplay");
    ASSERT_NE(KynSimReplayLoad("simReplay", path_.c_str()), 0);
    RunProgram("simReplay");
    KynHandle handle = GetKynHandle("simReplay");
    EXPECT_EQ(SendKynTextCommand(handle, "AXST"), KynCommandFailed);
    CloseKynHandle(handle);
    EXPECT_EQ(KynSimReplayStatus("simReplay", nullptr, 0), KYN_SIM_REPLAY_STOPPED);
    EXPECT_NE(Status("simReplay")
                  .find("was the last request recorded; then came: "
                        "IOCTL_SEND_COMMAND \"AXST\""),
              std::string::npos)
        << Status("simReplay");
}

TEST_F(Replay, ACutOrCorruptedFileIsRefusedWithItsLine) {
    Record();
    const std::string good = Describe();
    const size_t second_line = good.find('\n') + 1;
    struct Case {
        const char* what;
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"cut inside a line", good.substr(0, good.size() - 5), "cut short"},
        {"a line of other text", good.substr(0, second_line) + "hello\n",
         "trace line 2: not a trace line"},
        {"an unknown request",
         good.substr(0, second_line) + "[     1.000 ms] simX IOCTL_FROBNICATE\n",
         "trace line 2: not a request the card knows"},
        {"an unclosed text",
         good.substr(0, second_line) + "[     1.000 ms] simX IOCTL_SEND_COMMAND \"AXST\n",
         "trace line 2: not a request the card knows, or cut or corrupted"},
        {"a word that is no number",
         good.substr(0, second_line) + "[     1.000 ms] simX IOCTL_GET_DONE_FLAGS -> 0xZZ\n",
         "trace line 2"},
        {"no requests", "[     0.000 ms] pause 5 ms\n", "records no request"},
    };
    // One card serves all the cases: each refused load has to leave the replay off and put its own
    // message in the status, not that of the case before.
    KynSimCreateCard("simReplay");
    for (const Case& c : cases) {
        WriteFile(c.text);
        EXPECT_EQ(KynSimReplayLoad("simReplay", path_.c_str()), 0) << c.what;
        EXPECT_EQ(KynSimReplayStatus("simReplay", nullptr, 0), KYN_SIM_REPLAY_OFF) << c.what;
        EXPECT_NE(Status("simReplay").find(c.message), std::string::npos)
            << c.what << ": " << Status("simReplay");
    }
    EXPECT_EQ(KynSimReplayLoad("simReplay", "/nonexistent/trace.txt"), 0);
    EXPECT_NE(Status("simReplay").find("cannot read the trace file"), std::string::npos);
    // An unknown card has no replay state at all, so its status is -1 and not KYN_SIM_REPLAY_OFF,
    // which a known card reports after a refused load.
    EXPECT_EQ(KynSimReplayLoad("simNoSuchCard", path_.c_str()), 0);
    EXPECT_EQ(KynSimReplayStatus("simNoSuchCard", nullptr, 0), -1);
}

}  // namespace
