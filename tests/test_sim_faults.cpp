// A card's scenario of faults from its description file: each key refused out of its range
// with the file, line and key; the driver's latency in card time, with the limit search still
// polling cycle by cycle; a window in which the card answers nothing; encoder noise, the same
// in every run of one seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "kynsim.h"
#include "kynvarlex.h"
#include "support/sim_fixture.h"

namespace {

constexpr char kCard[] = "simfaults";

// Each test writes its scenarios with Write, creates and opens a card through Open or Reopen, and
// reads it through handle. The virtual clock moves by requested waits and simulated latency, so
// times can be compared to the exact microsecond.
class Faults : public ::testing::Test {
protected:
    void SetUp() override {
        KynSimReset();
        KynSimUseVirtualClock(1);
    }
    void TearDown() override {
        // A test that only tries refused scenarios never opens a card, so handle may still be null
        // here.
        if (handle != nullptr) CloseKynHandle(handle);
        for (const std::string& path : files_) std::remove(path.c_str());
        KynSimReset();
    }

    // files_ grows with each call, so the count in the name gives every scenario of a test its own
    // path, and the test's name keeps different tests apart. The stream is a temporary that ends
    // with its statement, so the text is flushed and closed before the path goes to the parser.
    std::string Write(const std::string& text) {
        std::string path = ::testing::TempDir() + "kynfaults_" + std::to_string(files_.size()) +
                           "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                           ".toml";
        std::ofstream(path, std::ios::binary) << text;
        files_.push_back(path);
        return path;
    }

    // Creates the card from text, opens it and starts the trace afresh at clock 0.
    void Open(const std::string& text) {
        // Tests compare absolute clock readings, such as 315000 us, and reuse the one card name,
        // so each scenario has to start from a reset simulator with the virtual clock chosen
        // again.
        KynSimReset();
        KynSimUseVirtualClock(1);
        char error[512] = {};
        // ASSERT macros need a void function and return from Open alone. The calling test carries
        // on, with handle null if creation or opening failed.
        ASSERT_TRUE(KynSimCreateCardFromFile(kCard, Write(text).c_str(), error, sizeof error))
            << error;
        handle = GetKynHandle(kCard);
        ASSERT_NE(handle, nullptr);
        // Anything recorded while creating and opening the card is dropped, so the first event a
        // test sees is its own first request.
        KynSimTraceClear();
    }

    void Reopen(const std::string& text) {
        if (handle != nullptr) CloseKynHandle(handle);
        // Cleared before Open, which may return early on a failed assertion; TearDown would
        // otherwise close the same handle a second time.
        handle = nullptr;
        Open(text);
    }

    int32_t Encoder(int32_t axis) {
        int32_t value = 0;
        EXPECT_EQ(GetKynAxisEncoderPosition(handle, axis, &value), KynSuccess);
        return value;
    }
    int32_t Motor(int32_t axis) {
        int32_t value = 0;
        EXPECT_EQ(GetKynAxisMotorPosition(handle, axis, &value), KynSuccess);
        return value;
    }

    KynHandle handle = nullptr;
    std::vector<std::string> files_;
};

struct BadScenario {
    const char* name;
    const char* text;
    // Position is line:column, counted from 1. A bad value is reported where the value starts: in
    // "latency_us = 1000001" the key takes 10 columns and " = " three more, hence column 14. An
    // unknown key is reported at its own start, an unknown axis at its letter inside the brackets
    // (column 9 of "[faults.Q]"), and a broken pairing of two keys at the table's header.
    const char* error;  // after "<path>:"
};

// Upper bounds are probed one past the last accepted value, for example 1000001 against 1000000
// and 4294967296 (2^32) for the seed. The pairing of switch_bounces and bounce_us is tried in both
// directions, once in an axis table and once in the common one.
const BadScenario kBadScenarios[] = {
    {"unknown key", "[faults]\nlag = 5\n", "2:1: faults.lag: unknown key"},
    {"unknown axis", "[faults.Q]\nencoder_noise = 5\n",
     "1:9: faults.Q: unknown axis (the axes are X Y Z T U V R S W K)"},
    {"unknown axis key", "[faults.X]\nseed = 5\n", "2:1: faults.X.seed: unknown key"},
    {"latency too long", "[faults]\nlatency_us = 1000001\n",
     "2:14: faults.latency_us: must be an integer from 0 to 1000000"},
    {"negative jitter", "[faults]\nlatency_jitter_us = -1\n",
     "2:21: faults.latency_jitter_us: must be an integer from 0 to 1000000"},
    {"seed beyond 32 bits", "[faults]\nseed = 4294967296\n",
     "2:8: faults.seed: must be an integer from 0 to 4294967295"},
    {"freeze too late", "[faults]\nfreeze_at_ms = 86400001\n",
     "2:16: faults.freeze_at_ms: must be an integer from 0 to 86400000"},
    {"freeze too long", "[faults]\nfreeze_ms = 3600001\n",
     "2:13: faults.freeze_ms: must be an integer from 0 to 3600000"},
    {"freeze not a number", "[faults]\nfreeze_ms = \"long\"\n",
     "2:13: faults.freeze_ms: expected an integer"},
    {"too many bounces", "[faults.Y]\nswitch_bounces = 101\nbounce_us = 10\n",
     "2:18: faults.Y.switch_bounces: must be an integer from 0 to 100"},
    {"bounces without a time", "[faults.Y]\nswitch_bounces = 3\n",
     "1:1: faults.Y: switch_bounces and bounce_us go together: both 0, or both above 0"},
    {"a time without bounces", "[faults]\nbounce_us = 2000\n",
     "1:1: faults: switch_bounces and bounce_us go together: both 0, or both above 0"},
    {"bounce too long", "[faults]\nswitch_bounces = 1\nbounce_us = 1000001\n",
     "3:13: faults.bounce_us: must be an integer from 0 to 1000000"},
    {"hysteresis too wide", "[faults]\nhysteresis = 1000001\n",
     "2:14: faults.hysteresis: must be an integer from 0 to 1000000"},
    {"noise too loud", "[faults.K]\nencoder_noise = 100001\n",
     "2:17: faults.K.encoder_noise: must be an integer from 0 to 100000"},
};

TEST_F(Faults, EveryKeyOutOfItsRangeIsRefusedWithItsLineAndNothingIsCreated) {
    for (const BadScenario& c : kBadScenarios) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(c.text);
        char error[512] = {};
        EXPECT_FALSE(KynSimCreateCardFromFile(kCard, path.c_str(), error, sizeof error));
        EXPECT_EQ(std::string(error), path + ":" + c.error);
        // All cases share one card name, so a card left behind by a refused file would show up
        // here.
        EXPECT_EQ(KynSimCardExists(kCard), 0);
    }
}

TEST_F(Faults, LatencyIsSpentOnTheCardsClockAndALimitSearchStillPollsByItsBudget) {
    // Without latency: three cycles of 105 ms, then the stop.
    Open("[axes.X]\nforward_limit = 900000000\n");
    // With a budget of 250 ms the search goes on after 105 and 210 ms and gives up after 315 ms,
    // the first sum past the budget.
    EXPECT_EQ(FindKynAxisFwdLimit(handle, KYN_AXIS_X, 1000, 250), KynTimeout);
    const uint64_t plain_us = KynSimClockMicros();
    EXPECT_EQ(plain_us, 315000u);

    Reopen("[faults]\nlatency_us = 5000\n[axes.X]\nforward_limit = 900000000\n");
    EXPECT_EQ(FindKynAxisFwdLimit(handle, KYN_AXIS_X, 1000, 250), KynTimeout);
    EXPECT_EQ(kyntest::Steps(),
              (std::vector<std::string>{"send \"AXLNJG1000;\"", "pause 100", "pause 5",
                                        "query \"QA\"", "pause 100", "pause 5", "query \"QA\"",
                                        "pause 100", "pause 5", "query \"QA\"", "send \"ST\""}))
        << "the budget counts the pauses only: the same three cycles";
    // The five are the jog, three queries and the stop: 315000 + 25000 = 340000 us.
    EXPECT_EQ(KynSimClockMicros(), plain_us + uint64_t{5} * 5000) << "five requests of 5 ms each";
    const std::vector<kyntest::Event> trace = kyntest::Trace();
    ASSERT_GE(trace.size(), 4u);
    EXPECT_EQ(trace[1].time_us, 5000u) << "the first pause begins when the send has returned";

    // A limit in reach is found in the cycle that sees it, 110 ms of card time a cycle.
    Reopen("[faults]\nlatency_us = 5000\n[axes.X]\nforward_limit = 20000\n");
    EXPECT_EQ(FindKynAxisFwdLimit(handle, KYN_AXIS_X, 25000, 5000), KynSuccess);
    // The ramp covers 3125 counts in 0.25 s and the other 16875 take 0.675 s. Query n starts 110 *
    // n ms after the jog was sent, so the eighth, at 880 ms, is too early and the ninth, at 990
    // ms, is the first to see the limit.
    EXPECT_EQ(kyntest::Requests(KYN_IOCTL_SEND_QUERY).size(), 9u)
        << "at 25000 counts/s after a 0.25 s ramp, X reaches 20000 at 0.925 s";
    // Exactly 20000, although the query that notices the limit comes some 65 ms later: the axis
    // stops at the limit itself, not when the library's stop arrives.
    EXPECT_EQ(Motor(KYN_AXIS_X), 20000);
}

TEST_F(Faults, JitterIsDrawnFromTheSeedWithinItsSpan) {
    // Reopening resets the simulator, so the draws of every run start from the beginning of the
    // seed's sequence. Each entry is the clock's advance over a single request.
    const auto run = [&](const char* seed) {
        Reopen(std::string("[faults]\nlatency_us = 1000\nlatency_jitter_us = 4000\nseed = ") +
               seed + "\n");
        std::vector<uint64_t> spent;
        for (int i = 0; i < 20; ++i) {
            const uint64_t before = KynSimClockMicros();
            uint32_t flags = 0;
            GetAllKynDoneFlags(handle, &flags);
            spent.push_back(KynSimClockMicros() - before);
        }
        return spent;
    };
    const std::vector<uint64_t> first = run("7");
    for (const uint64_t us : first) {
        EXPECT_GE(us, 1000u);
        // The base latency of 1000 us plus at most 4000 us of jitter.
        EXPECT_LE(us, 5000u);
    }
    // A count of 20 would mean that every request took as long as the first.
    EXPECT_NE(std::count(first.begin(), first.end(), first.front()), 20) << "it varies";
    EXPECT_EQ(run("7"), first) << "the same seed, the same latencies";
    EXPECT_NE(run("8"), first);
}

TEST_F(Faults, AFrozenCardAnswersNothingWhileMotionGoesOnAndAWaitCarriesThrough) {
    Open("[faults]\nfreeze_at_ms = 100\nfreeze_ms = 200\n");
    // 5000 counts from rest: a peak of 22360 counts/s and 0.447 s in all.
    ASSERT_EQ(MoveKynAxisAbs(handle, KYN_AXIS_X, 5000), KynSuccess);
    // The card is silent from 100 to 300 ms, so 150 ms lies inside the window while X is still
    // moving.
    KynWait(150);
    // The move of X was accepted before the freeze; clearing the trace leaves only requests that
    // must have failed for the loop below.
    KynSimTraceClear();
    int32_t position = 0;
    EXPECT_EQ(GetKynAxisMotorPosition(handle, KYN_AXIS_X, &position), KynCommandFailed);
    EXPECT_EQ(SendKynTextCommand(handle, "AYMR100;GD"), KynCommandFailed);
    char reply[128] = {};
    EXPECT_EQ(SendKynQueryCommand(handle, "AXRV", reply), KynNoReply);
    for (const kyntest::Event& e : kyntest::Trace()) {
        // Pauses are waits on the clock, not requests to the card, so the failure check does not
        // apply to them.
        if (!e.IsPause()) {
            EXPECT_FALSE(e.success) << kyntest::Step(e);
        }
    }
    EXPECT_EQ(MoveKynAxisAbsWait(handle, KYN_AXIS_Z, 100, 5000), KynCommandFailed)
        << "the text went nowhere";

    uint32_t done = 0;
    GetAllKynDoneFlags(handle, &done);
    EXPECT_EQ(done, 0u) << "a refused read leaves the word at 0";
    // At least 150 + 300 = 450 ms have now passed: the window has closed, and the 447 ms move has
    // just ended.
    KynWait(300);
    GetAllKynDoneFlags(handle, &done);
    // Equality with the single bit also shows that the refused moves of Y and Z did not report
    // themselves done.
    EXPECT_EQ(done, static_cast<uint32_t>(KYN_AXIS_X)) << "X came to rest during the freeze";
    EXPECT_EQ(Motor(KYN_AXIS_X), 5000) << "the axes moved on while the card was silent";
    EXPECT_EQ(Motor(KYN_AXIS_Y), 0) << "the text sent into the freeze never ran";
    EXPECT_EQ(Motor(KYN_AXIS_Z), 0);
}

TEST_F(Faults, EncoderNoiseStaysWithinItsAmplitudeAndRepeatsWithTheSeed) {
    // Moves X to 1000 and collects forty encoder readings at rest, so any deviation from 1000 is
    // noise and not motion.
    const auto readings = [&](const char* faults) {
        Reopen(std::string("[faults.X]\n") + faults + "\n");
        EXPECT_EQ(MoveKynAxisAbsWait(handle, KYN_AXIS_X, 1000, 5000), KynSuccess);
        std::vector<int32_t> seen;
        for (int i = 0; i < 40; ++i) {
            KynWait(1);
            seen.push_back(Encoder(KYN_AXIS_X));
            EXPECT_EQ(Motor(KYN_AXIS_X), 1000) << "the motor is untouched";
            EXPECT_EQ(Encoder(KYN_AXIS_Y), 0) << "only X is noisy";
        }
        return seen;
    };
    const std::vector<int32_t> noisy = readings("encoder_noise = 3");
    int32_t low = noisy.front();
    int32_t high = noisy.front();
    for (const int32_t e : noisy) {
        low = std::min(low, e);
        high = std::max(high, e);
    }
    EXPECT_GE(low, 997);
    EXPECT_LE(high, 1003);
    // A spread of 2, such as 999 to 1001, would not do; the readings must use more of the range
    // from 997 to 1003.
    EXPECT_GT(high - low, 2) << "forty readings spread over the amplitude";
    EXPECT_EQ(readings("encoder_noise = 3"), noisy) << "the same seed reads the same";
    // Amplitude 0 must give the exact count every time, which also shows that the deviations above
    // come from the noise alone.
    EXPECT_EQ(readings("encoder_noise = 0"), std::vector<int32_t>(40, 1000));
}

TEST_F(Faults, NoiseBeyondTheSlipToleranceRaisesTheSlipFlag) {
    Open("[faults.X]\nencoder_noise = 50\n");
    ASSERT_EQ(SendKynTextCommand(handle, "AXES10;IS"), KynSuccess);
    ASSERT_EQ(MoveKynAxisAbsWait(handle, KYN_AXIS_X, 1000, 5000), KynSuccess);
    uint32_t slip = 0;
    // A single noisy reading may still fall within the tolerance, so the flag gets up to 20
    // chances, 1 ms apart, and the loop ends at the first one raised.
    for (int i = 0; i < 20 && slip == 0; ++i) {
        KynWait(1);
        GetAllKynSlipFlags(handle, &slip);
    }
    EXPECT_EQ(slip & KYN_AXIS_X, static_cast<uint32_t>(KYN_AXIS_X));
}

// The home input of X read every millisecond while X crosses its switch (4800 to 5200) at
// 2000 counts/s: closed from 0.4 s to 0.6 s of the move, as a sequence of 0 and 1.
std::string HomeReadings(KynHandle handle) {
    std::string seen;
    EXPECT_EQ(MoveKynAxisAbsWait(handle, KYN_AXIS_X, 4000, 5000), KynSuccess);
    EXPECT_EQ(SendKynTextCommand(handle, "AXVL2000;VB2000;MA6000;GD"), KynSuccess);  // no ramp
    // Index and elapsed milliseconds agree because these scenarios set no latency. After 900 ms X
    // is near 5800, well past the switch and still short of 6000.
    for (int ms = 0; ms < 900; ++ms) {
        uint32_t homes = 0;
        EXPECT_EQ(GetKynHomeSensors(handle, &homes), KynSuccess);
        seen += (homes & KYN_AXIS_X) != 0 ? '1' : '0';
        KynWait(1);
    }
    return seen;
}

// The width is centred on the position: 5000 - 200 = 4800 to 5000 + 200 = 5200.
constexpr char kHomeSwitch[] = "[axes.X]\nhome = 5000\nhome_width = 400\n";

TEST_F(Faults, ABouncingSwitchFlipsRightAfterEachEdgeAndReadsTrueOtherwise) {
    Open(kHomeSwitch);
    const std::string plain = HomeReadings(handle);
    const size_t closes = plain.find('1');
    const size_t opens = plain.find('0', closes);
    ASSERT_NE(closes, std::string::npos);
    ASSERT_NE(opens, std::string::npos);
    EXPECT_EQ(plain.find('1', opens), std::string::npos) << "an ideal switch changes twice";

    Reopen(std::string(kHomeSwitch) + "[faults.X]\nswitch_bounces = 4\nbounce_us = 15000\n");
    const std::string bouncing = HomeReadings(handle);
    ASSERT_EQ(bouncing.size(), plain.size());
    int flips = 0;
    for (size_t ms = 0; ms < plain.size(); ++ms) {
        if (ms > 0 && bouncing[ms] != bouncing[ms - 1]) ++flips;
        // Bounce lasts 15 ms from the edge; the sixteenth sample allows for an edge that falls
        // between two readings.
        const bool just_after =
            (ms >= closes && ms < closes + 16) || (ms >= opens && ms < opens + 16);
        if (!just_after) {
            EXPECT_EQ(bouncing[ms], plain[ms]) << "at " << ms << " ms";
        }
    }
    // The ideal switch accounts for two changes, so a third is the least that proves a bounce was
    // seen. Millisecond sampling can miss quick ones, hence no exact count.
    EXPECT_GT(flips, 2) << bouncing.substr(closes - 2, 40);

    Reopen(std::string(kHomeSwitch) + "[faults.X]\nswitch_bounces = 4\nbounce_us = 15000\n");
    EXPECT_EQ(HomeReadings(handle), bouncing) << "the seed decides the bounces";
}

TEST_F(Faults, HomingOnABouncingSwitchEndsWhereItEndsOnAQuietOne) {
    const auto home = [&](const std::string& faults) {
        Reopen(std::string(kHomeSwitch) + faults);
        EXPECT_EQ(SendKynTextCommand(handle, "AXMA3000;GD"), KynSuccess);
        // Long enough for X to come to rest at 3000, so both runs start homing from the same place
        // and standing still.
        KynWait(1000);
        const uint64_t start = KynSimClockMicros();
        EXPECT_EQ(HomeKynAxisFwdUseSwitchWait(handle, KYN_AXIS_X, 0, 5000), KynSuccess);
        const uint64_t took = KynSimClockMicros() - start;
        // Read at once, before the wait below, so that the result describes the moment homing
        // returned.
        int32_t positions[20] = {};
        EXPECT_EQ(GetPositionData(handle, positions), KynSuccess);
        KynWait(20);  // past any bounce
        uint32_t homes = 0;
        EXPECT_EQ(GetKynHomeSensors(handle, &homes), KynSuccess);
        EXPECT_NE(homes & KYN_AXIS_X, 0u) << "X rests on the edge of its closed switch";
        return std::vector<int64_t>{static_cast<int64_t>(took), positions[0], positions[10]};
    };
    const std::vector<int64_t> quiet = home("");
    EXPECT_EQ(quiet[1], 0) << "homed and preset to 0";
    // The whole vector is compared, so homing must take the same number of microseconds as well as
    // end at the same counts.
    EXPECT_EQ(home("[faults.X]\nswitch_bounces = 6\nbounce_us = 5000\n"), quiet)
        << "the card takes the first edge: bounce moves nothing";
}

TEST_F(Faults, HysteresisHoldsASwitchActivePastItsEdgeOnTheWayBack) {
    struct Step {
        int32_t position;
        bool home;   // the home switch (4800 to 5200) reads closed
        bool limit;  // the forward limit (at 10000) reads active
    };
    const auto walk = [&](const std::string& faults, const std::vector<Step>& steps) {
        Reopen(std::string("[axes.X]\nhome = 5000\nhome_width = 400\nforward_limit = 10000\n") +
               faults);
        // The order of the steps matters, since with hysteresis a reading depends on where X came
        // from. Each walk begins on a freshly created card.
        for (const Step& step : steps) {
            SCOPED_TRACE(step.position);
            ASSERT_EQ(MoveKynAxisAbsWait(handle, KYN_AXIS_X, step.position, 5000), KynSuccess);
            uint32_t homes = 0;
            uint32_t limits = 0;
            EXPECT_EQ(GetKynHomeSensors(handle, &homes), KynSuccess);
            EXPECT_EQ(GetKynLimitSensors(handle, &limits), KynSuccess);
            EXPECT_EQ((homes & KYN_AXIS_X) != 0, step.home);
            EXPECT_EQ((limits & KYN_AXIS_X) != 0, step.limit) << "the first input: forward";
        }
    };
    // An active switch lets go only 200 counts outside its edge: home at 4600, the limit at 9800.
    // So 4700 reads closed when coming from 5000 but open when coming from 4550, as the closing
    // edge is still 4800. Likewise 9850 keeps the limit active, 9750 releases it, and 9900 does
    // not raise it again.
    walk("[faults.X]\nhysteresis = 200\n", {{5000, true, false},
                                            {4700, true, false},
                                            {4550, false, false},
                                            {4700, false, false},
                                            {10000, false, true},
                                            {9850, false, true},
                                            {9750, false, false},
                                            {9900, false, false}});
    // Without hysteresis the same retreats to 4700 and 9850 release the switches at once, so the
    // held readings above come from the setting.
    walk("",
         {{5000, true, false}, {4700, false, false}, {10000, false, true}, {9850, false, false}});
}

}  // namespace
