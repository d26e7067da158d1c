// The bulk-buffer family on the virtual card: the ";#B" selection and flush
// texts, the block transfer with its one-byte declared count, the free-space
// and selection requests, and what each does when the driver refuses.
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/sim_fixture.h"

namespace {

using kyntest::Requests;
using kyntest::SentTexts;
using kyntest::Steps;
using Strings = std::vector<std::string>;

constexpr int32_t kUntouched = 0x5A5A5A5A;

class Stream : public kyntest::SimCard {
protected:
    static void SetValue(KynSimValue which, int32_t value) {
        ASSERT_NE(KynSimSetValue(kCard, which, value), 0);
    }
    static void FailNext(uint32_t code) { ASSERT_NE(KynSimFailRequests(kCard, code, 1), 0); }

    // A block of command text, every byte known, so the trace can show that
    // exactly these bytes went out.
    static std::vector<uint8_t> Block(int32_t size) {
        static constexpr char kPattern[] = "AXVL100;AYMA-5;";
        std::vector<uint8_t> block(static_cast<size_t>(size));
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<uint8_t>(kPattern[i % (sizeof kPattern - 1)]);
        return block;
    }
};

// ---- KYN_SetCommandBuffer -------------------------------------------------

TEST_F(Stream, SetCommandBufferChecksModeThenSizeAndSendsItsText) {
    struct Case {
        int32_t mode;
        int32_t size;
        KynResultCode result;
        Strings texts;
    };
    const Case cases[] = {
        {0, 1024, KynSuccess, {";#BB1024;"}},
        {0, 4096, KynSuccess, {";#BB4096;"}},
        {0, 500000, KynSuccess, {";#BB500000;"}},
        {0, 0, KynSuccess, {";#BB;"}},
        {0, 1, KynInvalidParameter, {}},
        {0, 1023, KynInvalidParameter, {}},
        {0, 500001, KynInvalidParameter, {}},
        {0, -1, KynInvalidParameter, {}},
        {0, -1024, KynInvalidParameter, {}},
        {0, INT32_MIN, KynInvalidParameter, {}},
        {0, INT32_MAX, KynInvalidParameter, {}},
        // The ordinary buffer takes no size: whatever is passed, even one the
        // bulk mode refuses, the text is the same.
        {1, 7, KynSuccess, {";#BN;"}},
        {1, 0, KynSuccess, {";#BN;"}},
        {1, 4096, KynSuccess, {";#BN;"}},
        {1, -1, KynSuccess, {";#BN;"}},
        {1, INT32_MIN, KynSuccess, {";#BN;"}},
        {2, 1024, KynInvalidParameter, {}},
        {2, 0, KynInvalidParameter, {}},
        {-1, 1024, KynInvalidParameter, {}},
        {INT32_MIN, 0, KynInvalidParameter, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " size " + std::to_string(c.size));
        KynSimTraceClear();
        EXPECT_EQ(KYN_SetCommandBuffer(handle, c.mode, c.size), c.result);
        // Only the one text, no pause, no other request.
        Strings expected;
        for (const std::string& text : c.texts) expected.push_back("send \"" + text + "\"");
        EXPECT_EQ(Steps(), expected);
        for (const kyntest::Event& e : Requests(KYN_IOCTL_SEND_COMMAND)) {
            EXPECT_EQ(e.input.size(), e.Text().size() + 1) << "sent with its terminator";
            EXPECT_EQ(e.output_length, 1u);
        }
    }
}

TEST_F(Stream, SelectionAndFlushTextsFailWhenNotWhollyAccepted) {
    struct Case {
        const char* what;
        int32_t cap;  // accepted characters at most; -1 for all
        bool refuse;  // the send request itself fails
        int32_t mode;
        int32_t size;
        KynResultCode result;
    };
    const Case cases[] = {
        {"whole text", -1, false, 0, 500000, KynSuccess},
        {"one short of ;#BB500000;", 10, false, 0, 500000, KynCommandFailed},
        {"exactly ;#BB1024;", 9, false, 0, 1024, KynSuccess},
        {"one short of ;#BB;", 4, false, 0, 0, KynCommandFailed},
        {"exactly ;#BN;", 5, false, 1, 7, KynSuccess},
        {"none of ;#BN;", 0, false, 1, 7, KynCommandFailed},
        {"request refused", -1, true, 0, 1024, KynCommandFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KynSimTraceClear();
        ASSERT_NE(KynSimCapAcceptedCount(kCard, c.cap), 0);
        ASSERT_NE(KynSimFailRequests(kCard, KYN_IOCTL_SEND_COMMAND, c.refuse ? 1 : 0), 0);
        EXPECT_EQ(KYN_SetCommandBuffer(handle, c.mode, c.size), c.result);
        EXPECT_EQ(SentTexts().size(), 1u) << "sent once, never retried";
    }
}

// ---- KYN_FlushBigBuffer ---------------------------------------------------

TEST_F(Stream, FlushSendsItsTextWithoutAClosingSemicolon) {
    EXPECT_EQ(KYN_FlushBigBuffer(handle), KynSuccess);
    EXPECT_EQ(Steps(), (Strings{"send \";#BF\""}));
    const auto sent = Requests(KYN_IOCTL_SEND_COMMAND);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].input, (std::vector<uint8_t>{';', '#', 'B', 'F', 0}));
}

TEST_F(Stream, FlushFailsWhenTheDriverTakesLessThanTheText) {
    ASSERT_NE(KynSimCapAcceptedCount(kCard, 3), 0);
    EXPECT_EQ(KYN_FlushBigBuffer(handle), KynCommandFailed);
    ASSERT_NE(KynSimCapAcceptedCount(kCard, -1), 0);
    FailNext(KYN_IOCTL_SEND_COMMAND);
    EXPECT_EQ(KYN_FlushBigBuffer(handle), KynCommandFailed);
    EXPECT_EQ(SentTexts(), (Strings{";#BF", ";#BF"}));
}

// ---- KYN_BigBufferSendBlock -----------------------------------------------

TEST_F(Stream, BlockOfRefusedSizeSendsNothingAndLeavesTheCount) {
    const int32_t sizes[] = {0, -1, 500001, INT32_MIN, INT32_MAX};
    const std::vector<uint8_t> block = Block(16);
    for (const int32_t size : sizes) {
        SCOPED_TRACE("size " + std::to_string(size));
        KynSimTraceClear();
        int32_t accepted = kUntouched;
        EXPECT_EQ(KYN_BigBufferSendBlock(handle, block.data(), size, &accepted),
                  KynInvalidParameter);
        EXPECT_EQ(accepted, kUntouched);
        EXPECT_EQ(Steps(), Strings{});
    }
}

// The card writes the count in the one byte the request declares, so what the
// caller sees is the low byte of what the card took: blocks of 256 bytes or
// more can never be confirmed by such a driver.
TEST_F(Stream, BlockIsConfirmedByTheOneByteCountTheDriverWrites) {
    struct Case {
        int32_t size;
        int32_t cap;  // bytes the card accepts at most; -1 for all
        KynResultCode result;
        int32_t count;
    };
    const Case cases[] = {
        {1, -1, KynSuccess, 1},
        {200, -1, KynSuccess, 200},
        {255, -1, KynSuccess, 255},
        {200, 200, KynSuccess, 200},
        {201, 200, KynCommandFailed, 200},
        {200, 199, KynCommandFailed, 199},
        {200, 0, KynCommandFailed, 0},
        {256, -1, KynCommandFailed, 0},
        {300, -1, KynCommandFailed, 300 & 0xFF},
        {4096, -1, KynCommandFailed, 0},
        {500000, -1, KynCommandFailed, 500000 & 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + " cap " + std::to_string(c.cap));
        KynSimTraceClear();
        ASSERT_NE(KynSimCapBulkAccepted(kCard, c.cap), 0);
        const std::vector<uint8_t> block = Block(c.size);
        // All bits set beforehand: the count the caller gets back is exactly the
        // driver's byte only if all 32 bits were cleared before the request.
        int32_t accepted = -1;
        EXPECT_EQ(KYN_BigBufferSendBlock(handle, block.data(), c.size, &accepted), c.result);
        EXPECT_EQ(accepted, c.count);
        const auto sent = Requests(KYN_IOCTL_SEND_BULK_BLOCK);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].input, block) << "the block goes out whole and unchanged";
        EXPECT_EQ(sent[0].output_length, 1u) << "the count is declared one byte wide";
        EXPECT_EQ(Steps(), Strings{"bulk-block " + std::to_string(c.size)});
    }
}

TEST_F(Stream, BlockCountIsZeroWhenTheDriverSeesTheRequest) {
    int32_t accepted = INT32_MAX;
    int32_t count_seen_by_driver = -1;
    OnRequest([&](const KynSimRequest& request) {
        if (request.code == KYN_IOCTL_SEND_BULK_BLOCK) count_seen_by_driver = accepted;
    });
    const std::vector<uint8_t> block = Block(64);
    EXPECT_EQ(KYN_BigBufferSendBlock(handle, block.data(), 64, &accepted), KynSuccess);
    EXPECT_EQ(count_seen_by_driver, 0);
    EXPECT_EQ(accepted, 64);
}

TEST_F(Stream, RefusedBlockRequestLeavesTheZeroedCountAndFails) {
    // A driver that fails the request writes nothing; the zeroed count then
    // decides, whatever the caller's variable held before.
    FailNext(KYN_IOCTL_SEND_BULK_BLOCK);
    const std::vector<uint8_t> block = Block(100);
    int32_t accepted = INT32_MAX;
    EXPECT_EQ(KYN_BigBufferSendBlock(handle, block.data(), 100, &accepted), KynCommandFailed);
    EXPECT_EQ(accepted, 0);
    EXPECT_EQ(Steps(), Strings{"bulk-block 100"});
}

// A driver may report the count wider than the declared byte. The virtual card
// writes only that byte, so the hook plays the wider driver: it fills the
// count's upper bytes while the card writes the low one (the low byte comes
// from the card's accept cap). The library compares the 32-bit count, read as
// signed, with the size.
TEST_F(Stream, WiderCountIsComparedAsSigned32BitWithTheSize) {
    struct Case {
        const char* what;
        int32_t size;
        int32_t count;  // what the wider driver reports
        KynResultCode result;
    };
    const Case cases[] = {
        {"the largest block, confirmed", 500000, 500000, KynSuccess},
        {"256 bytes, confirmed", 256, 256, KynSuccess},
        {"more than the size", 200, 0x100 + 200, KynSuccess},
        {"one short of the size", 4096, 4095, KynCommandFailed},
        {"minus one is no huge count", 255, -1, KynCommandFailed},
        {"a negative count", 200, INT32_MIN + 200, KynCommandFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KynSimTraceClear();
        const auto bits = static_cast<uint32_t>(c.count);
        const uint32_t low_byte = bits & 0xFFu;
        ASSERT_LE(low_byte, static_cast<uint32_t>(c.size))
            << "the card cannot take more than the block";
        ASSERT_NE(KynSimCapBulkAccepted(kCard, static_cast<int32_t>(low_byte)), 0);
        int32_t accepted = 0;
        OnRequest([&](const KynSimRequest& request) {
            if (request.code != KYN_IOCTL_SEND_BULK_BLOCK) return;
            const uint32_t upper = bits & ~0xFFu;
            std::memcpy(&accepted, &upper, sizeof upper);
        });
        const std::vector<uint8_t> block = Block(c.size);
        EXPECT_EQ(KYN_BigBufferSendBlock(handle, block.data(), c.size, &accepted), c.result);
        EXPECT_EQ(accepted, c.count) << "the count stays as the driver wrote it";
    }
}

// ---- KYN_GetCommandBufferSelection ------------------------------------------

TEST_F(Stream, SelectionIsReportedInTheCallersNumbering) {
    struct Case {
        int32_t driver_value;
        int32_t mode;
    };
    // The driver says 1 for the bulk buffer, which callers know as mode 0;
    // anything else is the ordinary buffer, mode 1.
    const Case cases[] = {{1, 0}, {0, 1}, {2, 1}, {-1, 1}, {0x101, 1}, {INT32_MIN, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("driver value " + std::to_string(c.driver_value));
        KynSimTraceClear();
        SetValue(KYN_SIM_BUFFER_SELECTION, c.driver_value);
        int32_t mode = kUntouched;
        EXPECT_EQ(KYN_GetCommandBufferSelection(handle, &mode), KynSuccess);
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(Steps(), Strings{"buffer-selection"});
    }
}

TEST_F(Stream, RefusedSelectionRequestFailsAndLeavesTheMode) {
    SetValue(KYN_SIM_BUFFER_SELECTION, 1);
    FailNext(KYN_IOCTL_GET_BUFFER_SELECTION);
    int32_t mode = kUntouched;
    EXPECT_EQ(KYN_GetCommandBufferSelection(handle, &mode), KynCommandFailed);
    EXPECT_EQ(mode, kUntouched);
    EXPECT_EQ(Steps(), Strings{"buffer-selection"});
}

TEST_F(Stream, SelectionFollowsTheCardNotTheLastTextSent) {
    // The library keeps no record of the selection: after the bulk text the
    // card still reports the ordinary buffer until its driver says otherwise.
    ASSERT_EQ(KYN_SetCommandBuffer(handle, 0, 4096), KynSuccess);
    int32_t mode = kUntouched;
    EXPECT_EQ(KYN_GetCommandBufferSelection(handle, &mode), KynSuccess);
    EXPECT_EQ(mode, 1);
    SetValue(KYN_SIM_BUFFER_SELECTION, 1);
    EXPECT_EQ(KYN_GetCommandBufferSelection(handle, &mode), KynSuccess);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(Steps(), (Strings{"send \";#BB4096;\"", "buffer-selection", "buffer-selection"}));
}

// ---- free space -------------------------------------------------------------

TEST_F(Stream, BigBufferFreeSpaceComesAsTheDriverReportsIt) {
    const int32_t values[] = {500000, 0, 12345, -7, INT32_MIN};
    for (const int32_t value : values) {
        SCOPED_TRACE("free space " + std::to_string(value));
        KynSimTraceClear();
        SetValue(KYN_SIM_BULK_SPACE, value);
        int32_t free_space = kUntouched;
        EXPECT_EQ(KYN_GetBigBufferFreeSpace(handle, &free_space), KynSuccess);
        EXPECT_EQ(free_space, value);
        EXPECT_EQ(Steps(), Strings{"bulk-space"});
    }
}

TEST_F(Stream, RefusedBigBufferFreeSpaceRequestFailsWithZero) {
    SetValue(KYN_SIM_BULK_SPACE, 4096);
    FailNext(KYN_IOCTL_GET_BULK_SPACE);
    int32_t free_space = kUntouched;
    EXPECT_EQ(KYN_GetBigBufferFreeSpace(handle, &free_space), KynCommandFailed);
    EXPECT_EQ(free_space, 0);
    EXPECT_EQ(Steps(), Strings{"bulk-space"});
}

TEST_F(Stream, CommandBufferFreeSpaceIsReturnedAsTheDriverReportsIt) {
    struct Case {
        int32_t value;
        bool refuse;
        int32_t returned;
    };
    const Case cases[] = {
        {1024, false, 1024},           {0, false, 0},   {-3, false, -3},
        {INT32_MAX, false, INT32_MAX}, {1024, true, 0},  // a refused request reports no space, not
                                                         // the card's value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("value " + std::to_string(c.value) + (c.refuse ? " refused" : ""));
        KynSimTraceClear();
        SetValue(KYN_SIM_COMMAND_SPACE, c.value);
        if (c.refuse) FailNext(KYN_IOCTL_GET_COMMAND_SPACE);
        EXPECT_EQ(GetCmdBufferFree(handle), c.returned);
        EXPECT_EQ(Steps(), Strings{"command-space"}) << "one request and no pause";
    }
}

// ---- a session ----------------------------------------------------------------

TEST_F(Stream, StreamingSessionReachesTheCardInCallOrder) {
    const std::vector<uint8_t> first = Block(200);
    const std::vector<uint8_t> second = Block(120);
    int32_t accepted = 0;
    int32_t free_space = 0;
    ASSERT_EQ(KYN_SetCommandBuffer(handle, 0, 1024), KynSuccess);
    EXPECT_EQ(KYN_GetBigBufferFreeSpace(handle, &free_space), KynSuccess);
    EXPECT_EQ(KYN_BigBufferSendBlock(handle, first.data(), 200, &accepted), KynSuccess);
    EXPECT_EQ(KYN_BigBufferSendBlock(handle, second.data(), 120, &accepted), KynSuccess);
    EXPECT_EQ(KYN_FlushBigBuffer(handle), KynSuccess);
    EXPECT_EQ(KYN_SetCommandBuffer(handle, 1, 0), KynSuccess);
    EXPECT_EQ(GetCmdBufferFree(handle), 1024);
    EXPECT_EQ(Steps(),
              (Strings{"send \";#BB1024;\"", "bulk-space", "bulk-block 200", "bulk-block 120",
                       "send \";#BF\"", "send \";#BN;\"", "command-space"}));
    EXPECT_EQ(kyntest::TotalPauseMs(), 0u);
}

}  // namespace
