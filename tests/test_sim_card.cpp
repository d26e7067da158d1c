// The virtual card itself: what tests elsewhere rely on it for.
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/sim_fixture.h"

namespace {

using kyntest::Requests;
using kyntest::SimCard;
using kyntest::Steps;
using kyntest::Trace;
using Strings = std::vector<std::string>;

// Gives these tests their own suite name. The handle, the card name and the helpers for flags,
// replies and hooks all come from the shared fixture.
class VirtualCard : public SimCard {};

// Twenty 32-bit values make 80 bytes. The array read into has a twenty-first element holding 77,
// which shows whether the driver writes past the length it was given.
TEST_F(VirtualCard, AnswersWithTheDriversLayoutsAndNoMore) {
    const int32_t block[20] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                               -1, -2, -3, -4, -5, -6, -7, -8, -9, -10};
    KynSimSetPositionBlock(kCard, block);
    int32_t read[21];
    read[20] = 77;
    ASSERT_TRUE(KynSimRequestDirect(handle, KYN_IOCTL_READ_POSITIONS, nullptr, 0, read, 80));
    EXPECT_EQ(std::memcmp(read, block, 80), 0);
    EXPECT_EQ(read[20], 77);

    // A short declared output gets only that many bytes.
    SetFlags(KYN_SIM_DONE_FLAGS, 0x11223344u);
    // The declared output is one byte, so only the low byte of 0x11223344, which is 0x44, may
    // arrive. The 0xAA filling shows that the next byte was left alone, and the trace must record
    // the one byte, not the whole word.
    uint8_t bytes[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    ASSERT_TRUE(KynSimRequestDirect(handle, KYN_IOCTL_GET_DONE_FLAGS, nullptr, 0, bytes, 1));
    EXPECT_EQ(bytes[0], 0x44);
    EXPECT_EQ(bytes[1], 0xAA);
    EXPECT_EQ(Trace().back().output.size(), 1u);
}

TEST_F(VirtualCard, ClearTouchesExactlyTheMaskedBits) {
    SetFlags(KYN_SIM_LIMIT_FLAGS, 0x000F00FFu);
    // Bits 0, 2 and 16 are cleared: 0xFF becomes 0xFA in the low half and 0xF becomes 0xE in the
    // high half. The done word is checked too, so that a clear sent to the wrong word shows up.
    const uint32_t mask = 0x00010005u;
    ASSERT_TRUE(KynSimRequestDirect(handle, KYN_IOCTL_CLEAR_LIMIT_FLAGS, &mask, 4, nullptr, 0));
    EXPECT_EQ(Flags(KYN_SIM_LIMIT_FLAGS), 0x000E00FAu);
    EXPECT_EQ(Flags(KYN_SIM_DONE_FLAGS), 0u);
}

TEST_F(VirtualCard, SharedMemoryByByteOffset) {
    // A write request holds a byte offset, a count of 32-bit words and then the values, so one
    // register takes 12 bytes.
    const uint32_t write[3] = {KYN_REG_CONTROL, 1, 4};
    ASSERT_TRUE(KynSimRequestDirect(handle, KYN_IOCTL_WRITE_REGISTERS, write, 12, nullptr, 0));
    uint32_t value = 0;
    KynSimGetRegister(kCard, KYN_REG_CONTROL, &value);
    EXPECT_EQ(value, 4u);

    // The offset is in bytes: 36 is nine words of four bytes, so the value must turn up in
    // words[9] of a ten-word read.
    KynSimSetRegister(kCard, KYN_REG_ABS_ENCODERS + 36, 0xCAFEu);
    const uint32_t read[2] = {KYN_REG_ABS_ENCODERS, 10};
    uint32_t words[10] = {};
    ASSERT_TRUE(KynSimRequestDirect(handle, KYN_IOCTL_READ_REGISTERS, read, 8, words, 40));
    EXPECT_EQ(words[9], 0xCAFEu);

    // Starts four bytes before the end and asks for two words, so the second would lie outside the
    // memory.
    const uint32_t outside[2] = {KYN_SIM_MEMORY_SIZE - 4, 2};
    EXPECT_FALSE(KynSimRequestDirect(handle, KYN_IOCTL_READ_REGISTERS, outside, 8, words, 8));
    // In 32-bit arithmetic 0x40000001 words times four bytes wraps to 4, which would look like a
    // small range inside the memory. The request must fail all the same.
    const uint32_t wrapping[2] = {4, 0x40000001u};
    EXPECT_FALSE(KynSimRequestDirect(handle, KYN_IOCTL_READ_REGISTERS, wrapping, 8, words, 8));
}

TEST_F(VirtualCard, RepliesComeInOrderThenEmpty) {
    QueueReply("first");
    // Queued as two bytes without a terminator. The area is filled with 'x' before the query, so
    // "nox" proves that the third byte was not touched.
    const char raw[2] = {'n', 'o'};
    KynSimQueueReply(kCard, raw, 2);
    EXPECT_EQ(KynSimPendingReplies(kCard), 2);
    char reply[KYN_REPLY_SIZE];
    std::memset(reply, 'x', sizeof reply);
    EXPECT_EQ(SendKynQueryCommand(handle, "Q1", reply), KynSuccess);
    EXPECT_STREQ(reply, "first");
    std::memset(reply, 'x', sizeof reply);
    EXPECT_EQ(SendKynQueryCommand(handle, "Q2", reply), KynSuccess);
    EXPECT_EQ(std::string(reply, 3), "nox");
    EXPECT_EQ(SendKynQueryCommand(handle, "Q3", reply), KynNoReply);
    EXPECT_FALSE(KynSimQueueReply(kCard, raw, 129)) << "a reply area holds 128 bytes";
}

TEST_F(VirtualCard, FaultsLastForTheirCount) {
    // The first two sends use up the fault count and the third goes through. Failed requests stay
    // in the trace, which is why three are expected there.
    KynSimFailRequests(kCard, KYN_IOCTL_SEND_COMMAND, 2);
    EXPECT_EQ(SendKynTextCommand(handle, "SA"), KynCommandFailed);
    EXPECT_EQ(SendKynTextCommand(handle, "SA"), KynCommandFailed);
    EXPECT_EQ(SendKynTextCommand(handle, "SA"), KynSuccess);
    const auto sent = Requests(KYN_IOCTL_SEND_COMMAND);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_FALSE(sent[0].success);
    EXPECT_TRUE(sent[0].output.empty()) << "a failed request writes nothing";
    EXPECT_TRUE(sent[2].success);
}

TEST_F(VirtualCard, HookSeesTheRequestAndChangesTheAnswer) {
    std::vector<uint32_t> seen;
    // The hook runs before the answer is formed, so a flag set during the request with index 2 is
    // already in that same reply. code_index counts from 0, and the hook must be able to call the
    // card's setters.
    OnRequest([&](const KynSimRequest& request) {
        if (request.code != KYN_IOCTL_GET_DONE_FLAGS) return;
        seen.push_back(request.code_index);
        if (request.code_index == 2) KynSimSetFlagWord(request.card, KYN_SIM_DONE_FLAGS, 2);
    });
    uint32_t words[4] = {};
    for (uint32_t& word : words)
        KynSimRequestDirect(handle, KYN_IOCTL_GET_DONE_FLAGS, nullptr, 0, &word, 4);
    EXPECT_EQ(seen, (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(words[1], 0u);
    EXPECT_EQ(words[2], 2u) << "the change is answered at the third read";
}

TEST_F(VirtualCard, RequestsFromManyThreadsAreSerialised) {
    constexpr int kThreads = 8;
    constexpr int kTexts = 200;
    // A plain vector without a lock: the test relies on the card running one hook at a time, which
    // the counter below checks.
    std::vector<uint32_t> order;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    OnRequest([&](const KynSimRequest& request) {
        // fetch_add returns the count from before, so anything but 0 means another thread is still
        // inside the hook. The yield invites other threads in and makes an overlap more likely to
        // show.
        if (inside.fetch_add(1) != 0) overlapped = true;
        order.push_back(request.request_index);
        std::this_thread::yield();
        inside.fetch_sub(1);
    });
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string text = "AXVL" + std::to_string(t) + ";";
            for (int i = 0; i < kTexts; ++i)
                if (SendKynTextCommand(handle, text.c_str()) != KynSuccess) ++failures;
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_FALSE(overlapped.load());
    ASSERT_EQ(order.size(), static_cast<size_t>(kThreads * kTexts));
    // Indexes are handed out in the order the hooks run, so 8 threads with 200 texts each must
    // give 0 to 1599 without a gap or a repeat.
    for (size_t i = 0; i < order.size(); ++i) ASSERT_EQ(order[i], i);
    EXPECT_EQ(KynSimTraceLength(), static_cast<size_t>(kThreads * kTexts));
}

TEST_F(VirtualCard, DestroyedCardFailsItsOpenHandle) {
    ASSERT_TRUE(KynSimDestroyCard(kCard));
    EXPECT_EQ(SendKynTextCommand(handle, "SA"), KynCommandFailed);
    EXPECT_EQ(KynSimTraceLength(), 0u) << "a dead handle reaches no card";
    EXPECT_EQ(CloseKynHandle(handle), 0);
    // The handle was closed just above, so the fixture's member is cleared to keep the closed
    // handle from being used again.
    handle = nullptr;
    EXPECT_FALSE(KynSimCardExists(kCard));
}

TEST_F(VirtualCard, CreatedCardsStartWithDefaults) {
    EXPECT_FALSE(KynSimCreateCard(kCard)) << "it exists already";
    EXPECT_FALSE(KynSimCreateCard("card0")) << "virtual cards are named sim...";
    ASSERT_TRUE(KynSimCreateCard("simfresh"));
    int32_t space = 0;
    ASSERT_TRUE(KynSimGetValue("simfresh", KYN_SIM_COMMAND_SPACE, &space));
    EXPECT_EQ(space, 1024);
    char version[KYN_DRIVER_VERSION_SIZE];
    ASSERT_TRUE(KynSimGetDriverVersion("simfresh", version));
    EXPECT_STREQ(version, "Kynvarlex virtual card driver 1.0");
    KynSimSetDriverVersion("simfresh", "driver 2");
    KynSimGetDriverVersion("simfresh", version);
    EXPECT_STREQ(version, "driver 2");
    // Set while no handle is open; opening the card must keep its state and not start it afresh.
    KynSimSetFlagWord("simfresh", KYN_SIM_SLIP_FLAGS, 9);
    KynHandle fresh = GetKynHandle("simfresh");
    ASSERT_NE(fresh, nullptr);
    uint32_t slip = 0;
    KynSimRequestDirect(fresh, KYN_IOCTL_GET_SLIP_FLAGS, nullptr, 0, &slip, 4);
    EXPECT_EQ(slip, 9u) << "state set before the open is the card's";
    CloseKynHandle(fresh);
}

TEST_F(VirtualCard, VirtualPausesCostNoTimeAndAreRecorded) {
    const uint64_t before = KynSimClockMicros();
    const auto wall = std::chrono::steady_clock::now();
    char reply[KYN_REPLY_SIZE];
    for (int i = 0; i < 1000; ++i) SendKynQueryCommand(handle, "QA", reply);
    // Each query pauses 5 ms, so a thousand of them move the virtual clock by five seconds, while
    // the real time must stay under two.
    EXPECT_EQ(KynSimClockMicros() - before, 5000u * 1000u);
    EXPECT_LT(std::chrono::steady_clock::now() - wall, std::chrono::seconds(2));
    const auto trace = Trace();
    // Two entries for each query: the pause, then the request.
    ASSERT_EQ(trace.size(), 2000u);
    EXPECT_EQ(trace[1].time_us - trace[0].time_us, 5000u) << "the query is stamped after its pause";
    EXPECT_EQ(kyntest::TotalPauseMs(), 5000u);
}

// Runs without the fixture, so it resets the cards itself and opens "simreal" without creating it
// first. The virtual clock has to be switched back on at the end, or later tests would really
// sleep.
TEST(RealClock, PausesReallySleep) {
    KynSimReset();
    KynSimUseVirtualClock(0);
    KynHandle handle = GetKynHandle("simreal");
    ASSERT_NE(handle, nullptr);
    char reply[KYN_REPLY_SIZE];
    const auto start = std::chrono::steady_clock::now();
    SendKynQueryCommand(handle, "QA", reply);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5));
    CloseKynHandle(handle);
    KynSimUseVirtualClock(1);
    KynSimReset();
}

TEST_F(VirtualCard, TraceCanBeSwitchedOffAndDecoded) {
    KynSimTraceEnable(0);
    SendKynTextCommand(handle, "SA");
    EXPECT_EQ(KynSimTraceLength(), 0u);
    KynSimTraceEnable(1);

    SetFlags(KYN_SIM_DONE_FLAGS, 2);
    // Thirteen characters, the number the described trace must report as accepted; the terminator
    // is not counted.
    SendKynTextCommand(handle, "AYMA1000;GDID");
    uint32_t word = 0;
    KynSimRequestDirect(handle, KYN_IOCTL_GET_DONE_FLAGS, nullptr, 0, &word, 4);
    char reply[KYN_REPLY_SIZE];
    SendKynQueryCommand(handle, "WY", reply);
    KynSimFailRequests(kCard, KYN_IOCTL_CLEAR_DONE_FLAGS, 1);
    const uint32_t mask = 2;
    KynSimRequestDirect(handle, KYN_IOCTL_CLEAR_DONE_FLAGS, &mask, 4, nullptr, 0);

    // With no area given, the call only measures: it returns the length without the terminator,
    // hence the length + 1 passed next.
    const size_t length = KynSimTraceDescribe(nullptr, 0);
    std::string text(length, '\0');
    EXPECT_EQ(KynSimTraceDescribe(text.data(), length + 1), length);
    EXPECT_NE(text.find("IOCTL_SEND_COMMAND \"AYMA1000;GDID\" -> accepted 13"), std::string::npos)
        << text;
    EXPECT_NE(text.find("IOCTL_GET_DONE_FLAGS -> 0x00000002"), std::string::npos) << text;
    EXPECT_NE(text.find("pause 5 ms"), std::string::npos) << text;
    EXPECT_NE(text.find("IOCTL_SEND_QUERY \"WY\" -> no reply"), std::string::npos) << text;
    EXPECT_NE(text.find("IOCTL_CLEAR_DONE_FLAGS mask 0x00000002  FAILED"), std::string::npos)
        << text;

    // Even when the text is cut, the full length is returned, so a caller can tell that eight
    // bytes were too few.
    char small[8];
    EXPECT_EQ(KynSimTraceDescribe(small, sizeof small), length);
    EXPECT_EQ(std::strlen(small), 7u) << "cut to the area, and terminated";
}

}  // namespace
