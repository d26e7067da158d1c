// The sixteen moves of several axes: the mask check, the clear of the whole
// mask before any value is checked, the prefix of each export, the value list
// with one field per axis up to the highest selected one, the 128-character
// longest text, and the wait on every axis of the mask.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/sim_fixture.h"

namespace {

using kyntest::SentTexts;
using kyntest::Steps;
using Strings = std::vector<std::string>;

constexpr uint32_t kAllDone = 0x3FF;

using Move = KynResultCode(KYN_CALL*)(KynHandle, uint32_t, const int32_t*);
using MoveWait = KynResultCode(KYN_CALL*)(KynHandle, uint32_t, const int32_t*, int32_t);

struct Form {
    const char* name;
    Move move;           // null for a Wait form
    MoveWait move_wait;  // null for a form that returns at once
    const char* prefix;

    KynResultCode Call(KynHandle handle, uint32_t mask, const int32_t* values,
                       int32_t timeout_ms) const {
        return move != nullptr ? move(handle, mask, values)
                               : move_wait(handle, mask, values, timeout_ms);
    }
    bool Waits() const { return move_wait != nullptr; }
};

const Form kForms[] = {
    {"MoveKynIndependentAbs", MoveKynIndependentAbs, nullptr, "AAMA"},
    {"MoveKynIndependentAbsWait", nullptr, MoveKynIndependentAbsWait, "AAMA"},
    {"MoveKynIndependentRel", MoveKynIndependentRel, nullptr, "AAMR"},
    {"MoveKynIndependentRelWait", nullptr, MoveKynIndependentRelWait, "AAMR"},
    {"MoveKynLinearAbs", MoveKynLinearAbs, nullptr, "AAMT"},
    {"MoveKynLinearAbsWait", nullptr, MoveKynLinearAbsWait, "AAMT"},
    {"MoveKynLinearRel", MoveKynLinearRel, nullptr, "AAML"},
    {"MoveKynLinearRelWait", nullptr, MoveKynLinearRelWait, "AAML"},
    {"MoveKynIndependentAbsMt", MoveKynIndependentAbsMt, nullptr, "AMMA"},
    {"MoveKynIndependentAbsMtWait", nullptr, MoveKynIndependentAbsMtWait, "AMMA"},
    {"MoveKynIndependentRelMt", MoveKynIndependentRelMt, nullptr, "AMMR"},
    {"MoveKynIndependentRelMtWait", nullptr, MoveKynIndependentRelMtWait, "AMMR"},
    {"MoveKynLinearAbsMt", MoveKynLinearAbsMt, nullptr, "AMMT"},
    {"MoveKynLinearAbsMtWait", nullptr, MoveKynLinearAbsMtWait, "AMMT"},
    {"MoveKynLinearRelMt", MoveKynLinearRelMt, nullptr, "AMML"},
    {"MoveKynLinearRelMtWait", nullptr, MoveKynLinearRelMtWait, "AMML"},
};

class MultiAxis : public kyntest::SimCard {
protected:
    static void Fresh() {
        SetFlags(KYN_SIM_DONE_FLAGS, kAllDone);
        KynSimTraceClear();
    }
    // The card reports every axis done once a text has been taken.
    void DoneOnSend() {
        OnRequest([](const KynSimRequest& request) {
            if (request.code == KYN_IOCTL_SEND_COMMAND)
                KynSimSetFlagWord(kCard, KYN_SIM_DONE_FLAGS, kAllDone);
        });
    }
};

// X 100 and Z 300; Y holds a value no move accepts, so reading it as selected
// would show as 5.
constexpr int32_t kXandZ[KYN_AXIS_COUNT] = {100,       INT32_MAX, 300,       INT32_MIN, INT32_MIN,
                                            INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};

TEST_F(MultiAxis, EachFormSendsItsPrefixAndTheWaitFormsWaitOnTheWholeMask) {
    DoneOnSend();
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        Fresh();
        EXPECT_EQ(form.Call(handle, KYN_AXIS_X | KYN_AXIS_Z, kXandZ, 5000), KynSuccess);
        Strings expected{"clear-done 0x5",
                         "send \"" + std::string(form.prefix) + "100,,300;GDID\""};
        if (form.Waits()) expected.push_back("read-done");
        EXPECT_EQ(Steps(), expected);
    }
}

TEST_F(MultiAxis, TheValueListHasOneFieldPerAxisUpToTheHighestSelected) {
    struct Case {
        uint32_t mask;
        std::vector<int32_t> values;  // exactly as many entries as the list may read
        const char* text;
    };
    const Case cases[] = {
        {KYN_AXIS_X, {5}, "AAMA5;GDID"},
        {KYN_AXIS_X, {-2147483646}, "AAMA-2147483646;GDID"},
        {KYN_AXIS_Y, {INT32_MIN, 7}, "AAMA,7;GDID"},
        {KYN_AXIS_X | KYN_AXIS_Y, {0, -1}, "AAMA0,-1;GDID"},
        {KYN_AXIS_K,
         {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN,
          INT32_MIN, 7},
         "AAMA,,,,,,,,,7;GDID"},
        {KYN_AXIS_X | KYN_AXIS_K,
         {2147483646, 0, 0, 0, 0, 0, 0, 0, 0, -2147483646},
         "AAMA2147483646,,,,,,,,,-2147483646;GDID"},
        {KYN_AXIS_Z | KYN_AXIS_U, {INT32_MAX, INT32_MAX, -25, INT32_MAX, 4}, "AAMA,,-25,,4;GDID"},
        {KYN_ALL_AXES, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "AAMA1,2,3,4,5,6,7,8,9,10;GDID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Fresh();
        // On the heap and no longer than needed, so a read past the highest
        // selected axis shows under the address sanitizer.
        const auto values = std::make_unique<int32_t[]>(c.values.size());
        std::copy(c.values.begin(), c.values.end(), values.get());
        EXPECT_EQ(MoveKynIndependentAbs(handle, c.mask, values.get()), KynSuccess);
        EXPECT_EQ(Steps(), (Strings{"clear-done " + kyntest::Hex(c.mask),
                                    "send \"" + std::string(c.text) + "\""}));
    }
}

TEST_F(MultiAxis, AMaskOutsideOneTo1023IsRefusedBeforeAnything) {
    const uint32_t masks[] = {0, 1024, 1025, 0x80000001u, 0xFFFFFFFFu};
    const int32_t values[KYN_AXIS_COUNT] = {};
    for (const Form& form : kForms) {
        for (const uint32_t mask : masks) {
            SCOPED_TRACE(std::string(form.name) + " mask " + kyntest::Hex(mask));
            Fresh();
            EXPECT_EQ(form.Call(handle, mask, values, 100), KynInvalidAxis);
            EXPECT_EQ(Steps(), Strings{});
            EXPECT_EQ(Flags(KYN_SIM_DONE_FLAGS), kAllDone);
        }
    }
}

// The whole mask is cleared first; then a refused value stops the call with
// the flags already cleared and nothing sent.
TEST_F(MultiAxis, ARefusedValueReturnsFiveAfterTheClearAndSendsNothing) {
    struct Case {
        uint32_t mask;
        int32_t values[KYN_AXIS_COUNT];
    };
    const Case cases[] = {
        {KYN_AXIS_X | KYN_AXIS_Z, {100, 0, -2147483647}},
        {KYN_AXIS_X | KYN_AXIS_Z, {INT32_MAX, 0, 300}},
        {KYN_AXIS_X | KYN_AXIS_Z, {100, 0, INT32_MIN}},
        {KYN_ALL_AXES, {1, 2, 3, 4, 5, 6, 7, 8, 9, INT32_MAX}},
    };
    for (const Form& form : kForms) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(form.name) + " mask " + kyntest::Hex(c.mask));
            Fresh();
            EXPECT_EQ(form.Call(handle, c.mask, c.values, 100), KynInvalidParameter);
            EXPECT_EQ(Steps(), Strings{"clear-done " + kyntest::Hex(c.mask)});
            EXPECT_EQ(Flags(KYN_SIM_DONE_FLAGS), kAllDone & ~c.mask);
        }
    }
}

// Four prefix characters, ten values of eleven, nine commas and the five of
// ";GDID": exactly the 128 characters the text storage holds, sent whole.
TEST_F(MultiAxis, TenAxesAtTheLowestPositionAreExactly128CharactersSentWhole) {
    int32_t values[KYN_AXIS_COUNT];
    std::fill(std::begin(values), std::end(values), -2147483646);
    std::string expected = "AMMT";
    for (int i = 0; i < KYN_AXIS_COUNT; ++i) {
        if (i > 0) expected += ',';
        expected += "-2147483646";
    }
    expected += ";GDID";
    ASSERT_EQ(expected.size(), 128u);

    EXPECT_EQ(MoveKynLinearAbsMt(handle, KYN_ALL_AXES, values), KynSuccess);
    const auto sends = kyntest::Requests(KYN_IOCTL_SEND_COMMAND);
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].Text(), expected);
    EXPECT_EQ(sends[0].input.size(), 129u);
    EXPECT_EQ(sends[0].input.back(), 0);

    // One character short of the whole text is a failure: the count is compared
    // with all 128.
    KynSimTraceClear();
    ASSERT_NE(KynSimCapAcceptedCount(kCard, 127), 0);
    EXPECT_EQ(MoveKynLinearAbsMtWait(handle, KYN_ALL_AXES, values, 5000), KynCommandFailed);
    EXPECT_EQ(SentTexts(), Strings{expected});
}

TEST_F(MultiAxis, APartlyTakenTextReturnsOneWithoutWaiting) {
    ASSERT_NE(KynSimCapAcceptedCount(kCard, 4), 0);
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        Fresh();
        EXPECT_EQ(form.Call(handle, KYN_AXIS_X | KYN_AXIS_Z, kXandZ, 5000), KynCommandFailed);
        EXPECT_EQ(Steps(), (Strings{"clear-done 0x5",
                                    "send \"" + std::string(form.prefix) + "100,,300;GDID\""}));
    }
}

// X alone is not enough for a move of X and Y; once both are done the wait ends.
TEST_F(MultiAxis, AWaitFormNeedsEveryAxisOfTheMask) {
    int reads = 0;
    OnRequest([&reads](const KynSimRequest& request) {
        if (request.code != KYN_IOCTL_GET_DONE_FLAGS) return;
        const uint32_t words[] = {KYN_AXIS_X, KYN_AXIS_X, KYN_AXIS_X | KYN_AXIS_Y};
        KynSimSetFlagWord(kCard, KYN_SIM_DONE_FLAGS, words[std::min(reads++, 2)]);
    });
    const int32_t values[KYN_AXIS_COUNT] = {10, 20};
    EXPECT_EQ(MoveKynLinearAbsWait(handle, KYN_AXIS_X | KYN_AXIS_Y, values, 5000), KynSuccess);
    EXPECT_EQ(Steps(), (Strings{"clear-done 0x3", "send \"AAMT10,20;GDID\"", "read-done",
                                "pause 10", "read-done", "pause 10", "read-done"}));
}

// On a time-out the axes go on moving: no stop follows.
TEST_F(MultiAxis, AWaitFormThatRunsOutOfTimeSendsNoStop) {
    const int32_t values[KYN_AXIS_COUNT] = {10, 20};
    for (const Form& form : kForms) {
        if (!form.Waits()) continue;
        SCOPED_TRACE(form.name);
        // A budget of 0: one read, the flags already set, still 4.
        DoneOnSend();
        Fresh();
        EXPECT_EQ(form.Call(handle, KYN_AXIS_X | KYN_AXIS_Y, values, 0), KynTimeout);
        const std::string send = "send \"" + std::string(form.prefix) + "10,20;GDID\"";
        EXPECT_EQ(Steps(), (Strings{"clear-done 0x3", send, "read-done"}));
        // Never done within 20 ms: two reads and two pauses, and nothing more.
        KynSimSetHook(kCard, nullptr, nullptr);
        Fresh();
        EXPECT_EQ(form.Call(handle, KYN_AXIS_X | KYN_AXIS_Y, values, 20), KynTimeout);
        EXPECT_EQ(Steps(), (Strings{"clear-done 0x3", send, "read-done", "pause 10", "read-done",
                                    "pause 10"}));
    }
}

}  // namespace
