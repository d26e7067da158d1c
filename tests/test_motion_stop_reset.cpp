// The emergency stop and the reset: one twelve-byte write of the code into the
// control word, a 10 ms pause, then up to 501 reads of the confirming word
// with a 10 ms pause after each of the first 500 that do not confirm.
#include <cstdint>
#include <string>
#include <vector>

#include "support/sim_fixture.h"

namespace {

using kyntest::Requests;
using kyntest::Steps;
using kyntest::TotalPauseMs;
using Strings = std::vector<std::string>;

constexpr int kNever = -1;
constexpr size_t kMaxReads = 501;

struct Operation {
    const char* name;
    KynResultCode(KYN_CALL* call)(KynHandle);
    uint32_t code;
    uint32_t polled_offset;
    uint32_t confirming_word;
};

const Operation kStop{"KillAllKynMotion", KillAllKynMotion, 2, KYN_REG_CONTROL, 0x20000};
const Operation kReset{"ResetKynController", ResetKynController, 4, KYN_REG_STATE, 4};
const Operation kOperations[] = {kStop, kReset};

class StopReset : public kyntest::SimCard {
protected:
    // The polled word reads word at every read before the confirm_at-th
    // (counted from 0 in this call), and the confirming word from then on.
    void Card(const Operation& op, uint32_t word, int confirm_at, uint32_t confirming) {
        reads_ = 0;
        KynSimTraceClear();
        OnRequest([this, op, word, confirm_at, confirming](const KynSimRequest& request) {
            if (request.code != KYN_IOCTL_READ_REGISTERS) return;
            const bool confirmed = confirm_at != kNever && reads_ >= confirm_at;
            KynSimSetRegister(kCard, op.polled_offset, confirmed ? confirming : word);
            ++reads_;
        });
    }

private:
    int reads_ = 0;
};

// write, pause 10, then reads reads each but the last followed by a pause.
Strings PollSteps(const Operation& op, size_t reads) {
    const std::string read = "read-registers " + std::to_string(op.polled_offset) + " 1";
    Strings steps{"write-registers 76 1 " + std::to_string(op.code), "pause 10"};
    for (size_t i = 0; i < reads; ++i) {
        steps.push_back(read);
        if (i + 1 < reads) steps.push_back("pause 10");
    }
    return steps;
}

TEST_F(StopReset, OneWriteOfTwelveBytesThenAPauseThenTheReadThatConfirms) {
    for (const Operation& op : kOperations) {
        SCOPED_TRACE(op.name);
        Card(op, 0, 0, op.confirming_word);
        EXPECT_EQ(op.call(handle), KynSuccess);
        EXPECT_EQ(Steps(), PollSteps(op, 1));
        const auto writes = Requests(KYN_IOCTL_WRITE_REGISTERS);
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].input.size(), 12u);
        EXPECT_EQ(writes[0].InputWord(0), uint32_t{KYN_REG_CONTROL});
        EXPECT_EQ(writes[0].InputWord(1), 1u);
        EXPECT_EQ(writes[0].InputWord(2), op.code);
        EXPECT_EQ(writes[0].output_length, 0u);
        // Each read asks for one word into four bytes.
        const auto reads = Requests(KYN_IOCTL_READ_REGISTERS);
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0].output_length, 4u);
        // No command text and no done flags: only the two register requests.
        EXPECT_EQ(Requests(KYN_IOCTL_SEND_COMMAND).size(), 0u);
    }
}

TEST_F(StopReset, TheConfirmationRules) {
    struct Case {
        const Operation& op;
        uint32_t word;
        bool confirms;
    };
    const Case cases[] = {
        {kReset, 4, true},           {kReset, 12, true},          {kReset, 0x20004, true},
        {kReset, 0xFFFFFFFCu, true}, {kReset, 0, false},          {kReset, 5, false},
        {kReset, 7, false},          {kReset, 3, false},          {kReset, 0x20000, false},
        {kStop, 0x20000, true},      {kStop, 0x20001, false},     {kStop, 0x30000, false},
        {kStop, 0x20002, false},     {kStop, 0, false},           {kStop, 2, false},
        {kStop, 0x10000, false},     {kStop, 0xFFFFFFFFu, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.op.name) + " word " + kyntest::Hex(c.word));
        Card(c.op, c.word, kNever, 0);
        EXPECT_EQ(c.op.call(handle), c.confirms ? KynSuccess : KynCommandFailed);
        EXPECT_EQ(Requests(KYN_IOCTL_READ_REGISTERS).size(), c.confirms ? 1u : kMaxReads);
    }
}

// The last chance is the 501st read; no pause follows it either way.
TEST_F(StopReset, AtMost501ReadsWithAPauseAfterEachOfTheFirst500) {
    struct Case {
        int confirm_at;
        KynResultCode result;
        size_t reads;
    };
    const Case cases[] = {
        {1, KynSuccess, 2},           {499, KynSuccess, 500},          {500, KynSuccess, 501},
        {501, KynCommandFailed, 501}, {kNever, KynCommandFailed, 501},
    };
    for (const Operation& op : kOperations) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(op.name) + " confirms at read " +
                         std::to_string(c.confirm_at));
            Card(op, 0, c.confirm_at, op.confirming_word);
            EXPECT_EQ(op.call(handle), c.result);
            EXPECT_EQ(Steps(), PollSteps(op, c.reads));
            EXPECT_EQ(TotalPauseMs(), 10u * c.reads);
        }
    }
}

// The five seconds of a card that never confirms cost no real time.
TEST_F(StopReset, ACardThatNeverConfirmsTakesFiveSecondsAndTenMilliseconds) {
    Card(kStop, 0, kNever, 0);
    const uint64_t before = KynSimClockMicros();
    EXPECT_EQ(KillAllKynMotion(handle), KynCommandFailed);
    EXPECT_EQ(KynSimClockMicros() - before, 5010000u);
}

// A refused write fails at once, even while the card still shows the
// confirmation of an earlier stop or reset: no pause and no read follow it.
TEST_F(StopReset, ARefusedWriteFailsAtOnceWhateverTheCardStillShows) {
    for (const Operation& op : kOperations) {
        SCOPED_TRACE(op.name);
        KynSimTraceClear();
        ASSERT_NE(KynSimSetRegister(kCard, op.polled_offset, op.confirming_word), 0);
        ASSERT_NE(KynSimFailRequests(kCard, KYN_IOCTL_WRITE_REGISTERS, 1), 0);
        const uint64_t before = KynSimClockMicros();
        EXPECT_EQ(op.call(handle), KynCommandFailed);
        EXPECT_EQ(Steps(), Strings{"write-registers 76 1 " + std::to_string(op.code)});
        EXPECT_EQ(KynSimClockMicros(), before);
        // The next, accepted write polls as before and confirms.
        Card(op, 0, 0, op.confirming_word);
        EXPECT_EQ(op.call(handle), KynSuccess);
        EXPECT_EQ(Steps(), PollSteps(op, 1));
    }
}

// Read outcomes are not judged: refused reads never confirm, whatever the
// card holds, and the poll runs out.
TEST_F(StopReset, RefusedReadsNeverConfirm) {
    for (const Operation& op : kOperations) {
        SCOPED_TRACE(op.name);
        Card(op, op.confirming_word, 0, op.confirming_word);
        ASSERT_NE(KynSimFailRequests(kCard, KYN_IOCTL_READ_REGISTERS, KYN_SIM_ALWAYS), 0);
        EXPECT_EQ(op.call(handle), KynCommandFailed);
        EXPECT_EQ(Steps(), PollSteps(op, kMaxReads));
        ASSERT_NE(KynSimFailRequests(kCard, KYN_IOCTL_READ_REGISTERS, 0), 0);
    }
}

// A refused read leaves the word as it was; the next good read decides.
TEST_F(StopReset, AReadRefusedBetweenMissesDoesNotEndThePoll) {
    for (const Operation& op : kOperations) {
        SCOPED_TRACE(op.name);
        KynSimTraceClear();
        int reads = 0;
        OnRequest([&reads, op](const KynSimRequest& request) {
            if (request.code != KYN_IOCTL_READ_REGISTERS) return;
            KynSimSetRegister(kCard, op.polled_offset, reads >= 3 ? op.confirming_word : 1);
            if (reads == 1) KynSimFailRequests(kCard, KYN_IOCTL_READ_REGISTERS, 1);
            ++reads;
        });
        EXPECT_EQ(op.call(handle), KynSuccess);
        EXPECT_EQ(Steps(), PollSteps(op, 4));
    }
}

}  // namespace
