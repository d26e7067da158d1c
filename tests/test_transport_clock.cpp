// The card server on its card's clock: on the virtual clock a program linked against the
// production library moves a minute of motion in a fraction of the time, and two runs of it
// leave the same trace, byte for byte; on a scaled clock the card's time runs faster than real
// time and the library's pauses keep to it; bad --clock values and pauses the server does not
// take are refused.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "kyntransport.h"
#include "kynvarlex.h"
#include "support/transport_support.h"

namespace {

using kyntest::CardServer;
using kyntest::RawClient;
using kyntest::ReadFile;
using kyntest::RuntimeDirScope;
using kyntest::TempDir;
using kyntest::WordAt;
using kyntest::Words;

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The card's time in ms of a trace line ("[  60250.000 ms] ..."), or -1.
double StampOf(const std::string& line) {
    if (line.size() < 2 || line[0] != '[') return -1;
    return std::stod(line.substr(1));
}

std::string LastLine(const std::string& text) {
    const size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos) return {};
    const size_t begin = text.rfind('\n', end);
    return text.substr(begin == std::string::npos ? 0 : begin + 1, end - begin);
}

struct MotionRun {
    std::string trace;
    double wall_seconds = 0;
    int32_t x = 0;
};

// One run of a program that owns card Clk on a server on clock, moving X 1500000 counts at
// 25000 counts/s (a 0.25 s ramp at each end and 59.75 s at speed: 60.25 s of the card's time)
// and waiting for it with the Wait form.
MotionRun MinuteOfMotion(const std::string& clock) {
    TempDir dir;
    const std::string trace_path = dir.Path() + "/trace.txt";
    MotionRun run;
    {
        CardServer server(dir.Path() + "/run",
                          {"--card", "Clk", "--clock", clock, "--trace", trace_path});
        EXPECT_TRUE(server.WaitReady()) << server.Log();
        RuntimeDirScope scope(dir.Path() + "/run");
        const auto start = std::chrono::steady_clock::now();
        KynHandle card = GetKynHandle("Clk");
        EXPECT_NE(card, nullptr) << server.Log();
        if (card == nullptr) return run;
        EXPECT_EQ(MoveKynAxisRelWait(card, KYN_AXIS_X, 1500000, 70000), KynSuccess);
        EXPECT_EQ(GetKynAxisMotorPosition(card, KYN_AXIS_X, &run.x), KynSuccess);
        CloseKynHandle(card);
        run.wall_seconds = SecondsSince(start);
        EXPECT_EQ(server.StopWith(SIGTERM), 0) << server.Log();
    }
    run.trace = ReadFile(trace_path);
    return run;
}

TEST(CardClock, AVirtualClockRunsAMinuteOfMotionFastAndTheSameInEveryRun) {
    const MotionRun first = MinuteOfMotion("virtual");
    EXPECT_EQ(first.x, 1500000);
    ASSERT_FALSE(first.trace.empty());
    // The last poll saw X done at the end of the move, 60.25 s into the card's time.
    const double last = StampOf(LastLine(first.trace));
    EXPECT_GE(last, 60250.0) << LastLine(first.trace);
    EXPECT_LT(last, 60300.0) << LastLine(first.trace);
    EXPECT_NE(first.trace.find("pause 10 ms"), std::string::npos)
        << "the library's pauses reached the server";
    // A real clock would take the whole minute.
    EXPECT_LT(first.wall_seconds, 20.0);
    RecordProperty("wall_ms", std::to_string(static_cast<int>(first.wall_seconds * 1000)));

    const MotionRun second = MinuteOfMotion("virtual");
    EXPECT_EQ(second.trace, first.trace) << "two runs of one program, one trace";
}

TEST(CardClock, AScaledClockRunsTheCardsTimeFasterAndThePausesKeepToIt) {
    TempDir dir;
    const std::string run = dir.Path() + "/run";
    CardServer server(run, {"--card", "Fast", "--clock", "scaled:20"});
    ASSERT_TRUE(server.WaitReady()) << server.Log();
    EXPECT_NE(server.Log().find("clock scaled:20"), std::string::npos) << server.Log();
    RuntimeDirScope scope(run);
    KynHandle card = GetKynHandle("Fast");
    ASSERT_NE(card, nullptr) << server.Log();
    const auto start = std::chrono::steady_clock::now();
    // 100000 counts: 4.25 s of the card's time, 0.21 s of real time at twenty times.
    EXPECT_EQ(MoveKynAxisRelWait(card, KYN_AXIS_X, 100000, 4500), KynSuccess)
        << "a budget of 4.5 s of the card's time is enough: the pauses are the card's";
    EXPECT_LT(SecondsSince(start), 3.0) << "a real clock would take 4.25 s";
    int32_t x = 0;
    EXPECT_EQ(GetKynAxisMotorPosition(card, KYN_AXIS_X, &x), KynSuccess);
    EXPECT_EQ(x, 100000);
    CloseKynHandle(card);
}

TEST(CardClock, AnObserversPausesLeaveTheVirtualClockToTheOwner) {
    TempDir dir;
    const std::string run = dir.Path() + "/run";
    CardServer server(run, {"--card", "Shared", "--clock", "virtual"});
    ASSERT_TRUE(server.WaitReady()) << server.Log();
    RuntimeDirScope scope(run);
    KynHandle owner = GetKynHandle("Shared");
    ASSERT_NE(owner, nullptr);
    ASSERT_EQ(MoveKynAxisAbs(owner, KYN_AXIS_X, 1000), KynSuccess);  // 0.2 s of card time
    CloseKynHandle(owner);  // this process now holds only the observer below
    KynHandle observer = GetKynHandle("Shared:observe");
    ASSERT_NE(observer, nullptr);
    EXPECT_EQ(KynWait(300), KynSuccess);
    int32_t x = -1;
    EXPECT_EQ(GetKynAxisMotorPosition(observer, KYN_AXIS_X, &x), KynSuccess);
    EXPECT_EQ(x, 0) << "only an owner's pauses move the card's time";
    CloseKynHandle(observer);

    owner = GetKynHandle("Shared");
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(KynWait(300), KynSuccess);
    EXPECT_EQ(GetKynAxisMotorPosition(owner, KYN_AXIS_X, &x), KynSuccess);
    EXPECT_EQ(x, 1000);
    CloseKynHandle(owner);
}

TEST(CardClock, TheWelcomeNamesTheClockAndAPauseOnlyGoesToAVirtualOne) {
    struct Case {
        const char* clock;
        uint32_t rate;
        bool pauses;
    };
    for (const Case c : {Case{"real", KYN_CLOCK_REAL, false}, Case{"scaled:2.5", 2500, false},
                         Case{"virtual", KYN_CLOCK_VIRTUAL, true}}) {
        SCOPED_TRACE(c.clock);
        TempDir dir;
        const std::string run = dir.Path() + "/run";
        CardServer server(run, {"--card", "Raw", "--clock", c.clock});
        ASSERT_TRUE(server.WaitReady()) << server.Log();
        RawClient client(run + "/Raw");
        ASSERT_TRUE(client.Connected());
        ASSERT_TRUE(client.Send(kyntest::Hello()));
        uint32_t type = 0;
        std::vector<uint8_t> body;
        ASSERT_TRUE(client.ReadFrame(type, body));
        EXPECT_EQ(type, static_cast<uint32_t>(KYN_FRAME_WELCOME));
        ASSERT_EQ(body.size(), static_cast<size_t>(KYN_WELCOME_BODY_SIZE));
        EXPECT_EQ(WordAt(body, 2), static_cast<uint32_t>(KYN_WELCOME_ACCEPTED));
        EXPECT_EQ(WordAt(body, 3), c.rate);
        ASSERT_TRUE(client.Send(Words({KYN_FRAME_PAUSE, KYN_PAUSE_BODY_SIZE, 25})));
        if (c.pauses) {
            ASSERT_TRUE(client.ReadFrame(type, body));
            EXPECT_EQ(type, static_cast<uint32_t>(KYN_FRAME_RESUMED));
            EXPECT_EQ(WordAt(body, 0), 25u);
        } else {
            EXPECT_TRUE(client.ClosedByServer());
            EXPECT_TRUE(server.WaitForLog("a pause, but the card's clock is not virtual"))
                << server.Log();
        }
    }
}

TEST(CardClock, AnUnknownClockIsRefusedAtTheStart) {
    for (const char* clock : {"fast", "scaled:", "scaled:0", "scaled:0.0001", "scaled:1001",
                              "scaled:-2", "scaled:1e2", "scaled:2x", "Virtual"}) {
        SCOPED_TRACE(clock);
        TempDir dir;
        CardServer server(dir.Path() + "/run", {"--card", "Bad", "--clock", clock});
        EXPECT_EQ(server.Wait(), 2);
        EXPECT_NE(server.Log().find(std::string("--clock ") + clock + ": expected real, virtual"),
                  std::string::npos)
            << server.Log();
    }
}

}  // namespace
