// A card's scenario of faults from its description file: each key refused out of its range
// with the file, line and key; the driver's latency in card time, with the limit search still
// polling cycle by cycle; a window in which the card answers nothing; encoder noise, the same
// in every run of one seed.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "kynsim.h"
#include "kynvarlex.h"
#include "support/sim_fixture.h"

namespace {

constexpr char kCard[] = "simfaults";

class Faults : public ::testing::Test {
protected:
    void SetUp() override {
        KynSimReset();
        KynSimUseVirtualClock(1);
    }
    void TearDown() override {
        if (handle != nullptr) CloseKynHandle(handle);
        for (const std::string& path : files_) std::remove(path.c_str());
        KynSimReset();
    }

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
        KynSimReset();
        KynSimUseVirtualClock(1);
        char error[512] = {};
        ASSERT_TRUE(KynSimCreateCardFromFile(kCard, Write(text).c_str(), error, sizeof error))
            << error;
        handle = GetKynHandle(kCard);
        ASSERT_NE(handle, nullptr);
        KynSimTraceClear();
    }

    void Reopen(const std::string& text) {
        if (handle != nullptr) CloseKynHandle(handle);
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
    const char* error;  // after "<path>:"
};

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
        EXPECT_EQ(KynSimCardExists(kCard), 0);
    }
}

TEST_F(Faults, LatencyIsSpentOnTheCardsClockAndALimitSearchStillPollsByItsBudget) {
    // Without latency: three cycles of 105 ms, then the stop.
    Open("[axes.X]\nforward_limit = 900000000\n");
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
    EXPECT_EQ(KynSimClockMicros(), plain_us + uint64_t{5} * 5000) << "five requests of 5 ms each";
    const std::vector<kyntest::Event> trace = kyntest::Trace();
    ASSERT_GE(trace.size(), 4u);
    EXPECT_EQ(trace[1].time_us, 5000u) << "the first pause begins when the send has returned";

    // A limit in reach is found in the cycle that sees it, 110 ms of card time a cycle.
    Reopen("[faults]\nlatency_us = 5000\n[axes.X]\nforward_limit = 20000\n");
    EXPECT_EQ(FindKynAxisFwdLimit(handle, KYN_AXIS_X, 25000, 5000), KynSuccess);
    EXPECT_EQ(kyntest::Requests(KYN_IOCTL_SEND_QUERY).size(), 9u)
        << "at 25000 counts/s after a 0.25 s ramp, X reaches 20000 at 0.925 s";
    EXPECT_EQ(Motor(KYN_AXIS_X), 20000);
}

TEST_F(Faults, JitterIsDrawnFromTheSeedWithinItsSpan) {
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
        EXPECT_LE(us, 5000u);
    }
    EXPECT_NE(std::count(first.begin(), first.end(), first.front()), 20) << "it varies";
    EXPECT_EQ(run("7"), first) << "the same seed, the same latencies";
    EXPECT_NE(run("8"), first);
}

TEST_F(Faults, AFrozenCardAnswersNothingWhileMotionGoesOnAndAWaitCarriesThrough) {
    Open("[faults]\nfreeze_at_ms = 100\nfreeze_ms = 200\n");
    // 5000 counts from rest: a peak of 22360 counts/s and 0.447 s in all.
    ASSERT_EQ(MoveKynAxisAbs(handle, KYN_AXIS_X, 5000), KynSuccess);
    KynWait(150);
    KynSimTraceClear();
    int32_t position = 0;
    EXPECT_EQ(GetKynAxisMotorPosition(handle, KYN_AXIS_X, &position), KynCommandFailed);
    EXPECT_EQ(SendKynTextCommand(handle, "AYMR100;GD"), KynCommandFailed);
    char reply[128] = {};
    EXPECT_EQ(SendKynQueryCommand(handle, "AXRV", reply), KynNoReply);
    for (const kyntest::Event& e : kyntest::Trace()) {
        if (!e.IsPause()) {
            EXPECT_FALSE(e.success) << kyntest::Step(e);
        }
    }
    EXPECT_EQ(MoveKynAxisAbsWait(handle, KYN_AXIS_Z, 100, 5000), KynCommandFailed)
        << "the text went nowhere";

    uint32_t done = 0;
    GetAllKynDoneFlags(handle, &done);
    EXPECT_EQ(done, 0u) << "a refused read leaves the word at 0";
    KynWait(300);
    GetAllKynDoneFlags(handle, &done);
    EXPECT_EQ(done, static_cast<uint32_t>(KYN_AXIS_X)) << "X came to rest during the freeze";
    EXPECT_EQ(Motor(KYN_AXIS_X), 5000) << "the axes moved on while the card was silent";
    EXPECT_EQ(Motor(KYN_AXIS_Y), 0) << "the text sent into the freeze never ran";
    EXPECT_EQ(Motor(KYN_AXIS_Z), 0);
}

TEST_F(Faults, EncoderNoiseStaysWithinItsAmplitudeAndRepeatsWithTheSeed) {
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
    EXPECT_GT(high - low, 2) << "forty readings spread over the amplitude";
    EXPECT_EQ(readings("encoder_noise = 3"), noisy) << "the same seed reads the same";
    EXPECT_EQ(readings("encoder_noise = 0"), std::vector<int32_t>(40, 1000));
}

TEST_F(Faults, NoiseBeyondTheSlipToleranceRaisesTheSlipFlag) {
    Open("[faults.X]\nencoder_noise = 50\n");
    ASSERT_EQ(SendKynTextCommand(handle, "AXES10;IS"), KynSuccess);
    ASSERT_EQ(MoveKynAxisAbsWait(handle, KYN_AXIS_X, 1000, 5000), KynSuccess);
    uint32_t slip = 0;
    for (int i = 0; i < 20 && slip == 0; ++i) {
        KynWait(1);
        GetAllKynSlipFlags(handle, &slip);
    }
    EXPECT_EQ(slip & KYN_AXIS_X, static_cast<uint32_t>(KYN_AXIS_X));
}

}  // namespace
