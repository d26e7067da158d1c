// Homing and limit search on the virtual card. The limit search jogs, then
// polls the unprefixed "QA" in cycles of a 100 ms pause and the query's own
// 5 ms, spending 100 ms of its budget per cycle, and stops with "ST" when the
// budget is gone. The home commands clear the done flag, send their text and,
// in the blocking forms, stop the axis when the wait runs out.
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "support/sim_fixture.h"

namespace {

using kyntest::Requests;
using kyntest::SentTexts;
using kyntest::Steps;
using kyntest::TotalPauseMs;
using Strings = std::vector<std::string>;

constexpr uint32_t kAllDone = 0x3FF;

using Search = KynResultCode(KYN_CALL*)(KynHandle, int32_t, int32_t, int32_t);

class Homing : public kyntest::SimCard {
protected:
    static void Fresh() {
        SetFlags(KYN_SIM_DONE_FLAGS, kAllDone);
        KynSimClearReplies(kCard);
        KynSimTraceClear();
    }
};

// The jog text, then cycles poll cycles, then the stop when stopped.
Strings SearchSteps(const std::string& jog, int cycles, bool stopped) {
    Strings steps{"send \"" + jog + "\""};
    for (int i = 0; i < cycles; ++i) {
        steps.push_back("pause 100");
        steps.push_back("pause 5");
        steps.push_back("query \"QA\"");
    }
    if (stopped) steps.push_back("send \"ST\"");
    return steps;
}

// ---- limit search ---------------------------------------------------------

TEST_F(Homing, LimitSearchTestsTheAxisThenTheVelocity) {
    struct Case {
        int32_t axis;
        int32_t velocity;
        KynResultCode result;
    };
    const Case cases[] = {
        {3, 0, KynInvalidAxis},
        {0, 5000, KynInvalidAxis},
        {1024, 5000, KynInvalidAxis},
        {-1, 5000, KynInvalidAxis},
        {1, 0, KynInvalidParameter},
        {1, -5000, KynInvalidParameter},
        {1, 4000001, KynInvalidParameter},
        {1, INT32_MIN, KynInvalidParameter},
    };
    const Search searches[] = {FindKynAxisFwdLimit, FindKynAxisRevLimit};
    for (const Search search : searches) {
        for (const Case& c : cases) {
            SCOPED_TRACE("axis " + std::to_string(c.axis) + " velocity " +
                         std::to_string(c.velocity));
            Fresh();
            EXPECT_EQ(search(handle, c.axis, c.velocity, 1000), c.result);
            EXPECT_EQ(Steps(), Strings{});
        }
    }
}

TEST_F(Homing, LimitSearchCyclesUntilTheLimitOfItsDirectionOrTheBudgetRunsOut) {
    struct Case {
        const char* name;
        bool forward;
        int32_t axis;
        int32_t velocity;
        int32_t timeout_ms;
        Strings replies;  // queued in order; later queries get an empty reply
        KynResultCode result;
        int cycles;
        const char* jog;
    };
    const Case cases[] = {
        {"second reply at the limit",
         true,
         KYN_AXIS_Y,
         5000,
         1000,
         {"PXN", "PXL"},
         KynSuccess,
         2,
         "AYLNJG5000;"},
        {"reverse", false, KYN_AXIS_Y, 5000, 1000, {"MXN", "MXL"}, KynSuccess, 2, "AYLNJG-5000;"},
        {"fastest", true, KYN_AXIS_K, 4000000, 100, {"P L"}, KynSuccess, 1, "AKLNJG4000000;"},
        {"slowest reverse", false, KYN_AXIS_X, 1, 100, {"M L"}, KynSuccess, 1, "AXLNJG-1;"},
        // The fifth character and beyond do not matter.
        {"long reply", true, KYN_AXIS_W, 10, 100, {"PAL and more"}, KynSuccess, 1, "AWLNJG10;"},
        // 101 leaves 1 ms after the first cycle: a second cycle is made.
        {"one millisecond left",
         true,
         KYN_AXIS_Z,
         10,
         101,
         {"MXL", "PXL"},
         KynSuccess,
         2,
         "AZLNJG10;"},
        {"exactly spent", true, KYN_AXIS_Z, 10, 100, {"MXL", "PXL"}, KynTimeout, 1, "AZLNJG10;"},
        {"never at the limit", true, KYN_AXIS_Y, 5000, 250, {}, KynTimeout, 3, "AYLNJG5000;"},
        {"a limit the other way",
         true,
         KYN_AXIS_Y,
         5000,
         1000,
         {"MXL", "MXL", "MXL", "MXL", "MXL", "MXL", "MXL", "MXL", "MXL", "MXL"},
         KynTimeout,
         10,
         "AYLNJG5000;"},
        {"reverse ignores forward",
         false,
         KYN_AXIS_Y,
         5000,
         300,
         {"PXL", "PXL", "PXL"},
         KynTimeout,
         3,
         "AYLNJG-5000;"},
        // With no budget there is one cycle and then the stop, even at the limit.
        {"budget 0 at the limit", true, KYN_AXIS_T, 7, 0, {"PXL"}, KynTimeout, 1, "ATLNJG7;"},
        {"budget -1 at the limit", false, KYN_AXIS_T, 7, -1, {"MXL"}, KynTimeout, 1, "ATLNJG-7;"},
        {"budget INT32_MIN", true, KYN_AXIS_T, 7, INT32_MIN, {"PXL"}, KynTimeout, 1, "ATLNJG7;"},
        // Empty, short and differently cased replies never match.
        {"short replies",
         true,
         KYN_AXIS_X,
         10,
         500,
         {"", "P", "PL", "pxl", "PXl"},
         KynTimeout,
         5,
         "AXLNJG10;"},
        {"a blank first", true, KYN_AXIS_X, 10, 200, {" PL"}, KynTimeout, 2, "AXLNJG10;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        for (const std::string& reply : c.replies) QueueReply(reply.c_str());
        const Search search = c.forward ? FindKynAxisFwdLimit : FindKynAxisRevLimit;
        EXPECT_EQ(search(handle, c.axis, c.velocity, c.timeout_ms), c.result);
        EXPECT_EQ(Steps(), SearchSteps(c.jog, c.cycles, c.result == KynTimeout));
        // The done flags are not the search's business.
        EXPECT_EQ(Flags(KYN_SIM_DONE_FLAGS), kAllDone);
    }
}

TEST_F(Homing, ASearchThatNeverSeesTheLimitPausesOneHundredAndFiveMillisecondsPerCycle) {
    EXPECT_EQ(FindKynAxisFwdLimit(handle, KYN_AXIS_Y, 5000, 250), KynTimeout);
    EXPECT_EQ(TotalPauseMs(), 315u);
    EXPECT_EQ(KynSimClockMicros(), 315000u);
    // Each query is the two letters and the terminator into a 128-byte area.
    for (const kyntest::Event& query : Requests(KYN_IOCTL_SEND_QUERY)) {
        EXPECT_EQ(query.input, (std::vector<uint8_t>{'Q', 'A', 0}));
        EXPECT_EQ(query.output_length, 128u);
    }
}

// A reply that comes back without a terminator is read no further than its
// own bytes: a short one does not pick up the rest of an earlier reply, and a
// full 128-byte one is read within the area.
TEST_F(Homing, UnterminatedRepliesAreReadOnlyAsFarAsTheCardWrote) {
    QueueReply("MXL");
    ASSERT_NE(KynSimQueueReply(kCard, "P", 1), 0);
    ASSERT_NE(KynSimQueueReply(kCard, "PX", 2), 0);
    EXPECT_EQ(FindKynAxisFwdLimit(handle, KYN_AXIS_Y, 5000, 300), KynTimeout);
    EXPECT_EQ(Steps(), SearchSteps("AYLNJG5000;", 3, true));

    Fresh();
    std::string full(128, 'x');
    full[0] = 'P';
    full[2] = 'L';
    ASSERT_NE(KynSimQueueReply(kCard, full.data(), 128), 0);
    EXPECT_EQ(FindKynAxisFwdLimit(handle, KYN_AXIS_Y, 5000, 300), KynSuccess);
    EXPECT_EQ(Steps(), SearchSteps("AYLNJG5000;", 1, false));
}

TEST_F(Homing, ASearchWhoseJogIsNotTakenReturnsOneWithoutPollingOrStopping) {
    ASSERT_NE(KynSimCapAcceptedCount(kCard, 10), 0);  // "AYLNJG5000;" is 11
    EXPECT_EQ(FindKynAxisFwdLimit(handle, KYN_AXIS_Y, 5000, 1000), KynCommandFailed);
    EXPECT_EQ(Steps(), SearchSteps("AYLNJG5000;", 0, false));
    Fresh();
    ASSERT_NE(KynSimCapAcceptedCount(kCard, -1), 0);
    ASSERT_NE(KynSimFailRequests(kCard, KYN_IOCTL_SEND_COMMAND, 1), 0);
    EXPECT_EQ(FindKynAxisRevLimit(handle, KYN_AXIS_Y, 5000, 1000), KynCommandFailed);
    EXPECT_EQ(Steps(), SearchSteps("AYLNJG-5000;", 0, false));
}

// The stop's own outcome is not reported, and refused queries count as
// replies without the limit.
TEST_F(Homing, ARefusedStopOrQueryStillEndsInTimeout) {
    OnRequest([](const KynSimRequest& request) {
        if (request.code == KYN_IOCTL_SEND_COMMAND && request.code_index == 1)
            KynSimFailRequests(kCard, KYN_IOCTL_SEND_COMMAND, 1);
    });
    ASSERT_NE(KynSimFailRequests(kCard, KYN_IOCTL_SEND_QUERY, KYN_SIM_ALWAYS), 0);
    QueueReply("PXL");
    EXPECT_EQ(FindKynAxisFwdLimit(handle, KYN_AXIS_Y, 5000, 200), KynTimeout);
    EXPECT_EQ(Steps(), SearchSteps("AYLNJG5000;", 2, true));
}

// ---- homing ---------------------------------------------------------------

using Home = KynResultCode(KYN_CALL*)(KynHandle, int32_t, int32_t);
using HomeWait = KynResultCode(KYN_CALL*)(KynHandle, int32_t, int32_t, int32_t);

struct HomeForm {
    const char* name;
    Home home;             // null for a Wait form
    HomeWait home_wait;    // null for a form that returns at once
    const char* commands;  // the two commands after the axis selection

    KynResultCode Call(KynHandle handle, int32_t axis, int32_t position, int32_t timeout_ms) const {
        return home != nullptr ? home(handle, axis, position)
                               : home_wait(handle, axis, position, timeout_ms);
    }
    bool Waits() const { return home_wait != nullptr; }
    std::string Text(char letter, const std::string& position) const {
        return std::string("A") + letter + commands + position + ";ID";
    }
};

const HomeForm kHomes[] = {
    {"HomeKynAxisFwdUseEncoder", HomeKynAxisFwdUseEncoder, nullptr, "HEHM"},
    {"HomeKynAxisFwdUseEncoderWait", nullptr, HomeKynAxisFwdUseEncoderWait, "HEHM"},
    {"HomeKynAxisFwdUseSwitch", HomeKynAxisFwdUseSwitch, nullptr, "HSHM"},
    {"HomeKynAxisFwdUseSwitchWait", nullptr, HomeKynAxisFwdUseSwitchWait, "HSHM"},
    {"HomeKynAxisRevUseEncoder", HomeKynAxisRevUseEncoder, nullptr, "HEHR"},
    {"HomeKynAxisRevUseEncoderWait", nullptr, HomeKynAxisRevUseEncoderWait, "HEHR"},
    {"HomeKynAxisRevUseSwitch", HomeKynAxisRevUseSwitch, nullptr, "HSHR"},
    {"HomeKynAxisRevUseSwitchWait", nullptr, HomeKynAxisRevUseSwitchWait, "HSHR"},
};

TEST_F(Homing, HomeCommandsTestTheAxisThenThePositionAndLeaveTheFlagWhenRefused) {
    struct Case {
        int32_t axis;
        int32_t position;
        KynResultCode result;
    };
    const Case cases[] = {
        {3, INT32_MAX, KynInvalidAxis},
        {0, 0, KynInvalidAxis},
        {1024, 0, KynInvalidAxis},
        {INT32_MIN, 0, KynInvalidAxis},
        {1, 2147483647, KynInvalidParameter},
        {1, -2147483647, KynInvalidParameter},
        {512, INT32_MIN, KynInvalidParameter},
    };
    for (const HomeForm& form : kHomes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(form.name) + " axis " + std::to_string(c.axis) + " position " +
                         std::to_string(c.position));
            Fresh();
            EXPECT_EQ(form.Call(handle, c.axis, c.position, 100), c.result);
            EXPECT_EQ(Steps(), Strings{});
            EXPECT_EQ(Flags(KYN_SIM_DONE_FLAGS), kAllDone);
        }
    }
}

TEST_F(Homing, HomeCommandsClearTheAxisThenSendTheirTextAndTheWaitFormsWait) {
    struct Case {
        int32_t axis;
        char letter;
        int32_t position;
    };
    const Case cases[] = {
        {KYN_AXIS_X, 'X', 0},
        {KYN_AXIS_W, 'W', 2147483646},
        {KYN_AXIS_K, 'K', -2147483646},  // the longest text, 20 characters
    };
    // Done from the second read on.
    int reads = 0;
    OnRequest([&reads](const KynSimRequest& request) {
        if (request.code == KYN_IOCTL_GET_DONE_FLAGS && reads++ == 1)
            KynSimSetFlagWord(kCard, KYN_SIM_DONE_FLAGS, kAllDone);
    });
    for (const HomeForm& form : kHomes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(form.name) + " " + c.letter);
            Fresh();
            reads = 0;
            EXPECT_EQ(form.Call(handle, c.axis, c.position, 5000), KynSuccess);
            Strings expected{"clear-done " + kyntest::Hex(static_cast<uint32_t>(c.axis)),
                             "send \"" + form.Text(c.letter, std::to_string(c.position)) + "\""};
            if (form.Waits()) {
                expected.insert(expected.end(), {"read-done", "pause 10", "read-done"});
            } else {
                // The flag cleared by the command stays cleared.
                EXPECT_EQ(Flags(KYN_SIM_DONE_FLAGS), kAllDone & ~static_cast<uint32_t>(c.axis));
            }
            EXPECT_EQ(Steps(), expected);
        }
    }
}

// Unlike a blocking move, a blocking home that runs out of time stops the axis.
TEST_F(Homing, BlockingHomesSendStopAfterATimeOut) {
    struct Case {
        int32_t timeout_ms;
        bool done_at_first_read;
        Strings wait;
    };
    const Case cases[] = {
        {30, false, {"read-done", "pause 10", "read-done", "pause 10", "read-done", "pause 10"}},
        {0, false, {"read-done", "pause 10"}},
        // No budget: the stop follows even though the axis reported done.
        {0, true, {"read-done"}},
        {-5, true, {"read-done"}},
    };
    bool done_at_first_read = false;
    OnRequest([&done_at_first_read](const KynSimRequest& request) {
        if (request.code == KYN_IOCTL_GET_DONE_FLAGS && done_at_first_read)
            KynSimSetFlagWord(kCard, KYN_SIM_DONE_FLAGS, kAllDone);
    });
    for (const HomeForm& form : kHomes) {
        if (!form.Waits()) continue;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(form.name) + " timeout " + std::to_string(c.timeout_ms));
            done_at_first_read = c.done_at_first_read;
            Fresh();
            EXPECT_EQ(form.Call(handle, KYN_AXIS_Y, 5, c.timeout_ms), KynTimeout);
            Strings expected{"clear-done 0x2", "send \"" + form.Text('Y', "5") + "\""};
            expected.insert(expected.end(), c.wait.begin(), c.wait.end());
            expected.push_back("send \"ST\"");
            EXPECT_EQ(Steps(), expected);
        }
    }
}

TEST_F(Homing, AHomeWhoseTextIsNotTakenReturnsOneWithoutWaitingOrStopping) {
    ASSERT_NE(KynSimCapAcceptedCount(kCard, 5), 0);
    for (const HomeForm& form : kHomes) {
        SCOPED_TRACE(form.name);
        Fresh();
        EXPECT_EQ(form.Call(handle, KYN_AXIS_Z, 12, 5000), KynCommandFailed);
        EXPECT_EQ(Steps(), (Strings{"clear-done 0x4", "send \"" + form.Text('Z', "12") + "\""}));
        EXPECT_EQ(SentTexts().size(), 1u);
    }
}

}  // namespace
