// The virtual card's core: handles that cannot alias, a lock per card, the
// bounded trace, the refusals of a real driver, and every request of the
// driver's list answered and decoded.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "channel/driver_requests.h"
#include "support/sim_fixture.h"

namespace {

using kyntest::ReadEvent;
using kyntest::SimCard;
using kyntest::Trace;

// prefix and n as one text (built in steps: GCC 12 at -O3 warns falsely on
// a literal added to a temporary string).
std::string Numbered(const char* prefix, size_t n, const char* suffix = "") {
    std::string text(prefix);
    text += std::to_string(n);
    text += suffix;
    return text;
}

std::string TraceText() {
    std::string text(KynSimTraceDescribe(nullptr, 0), '\0');
    KynSimTraceDescribe(text.data(), text.size() + 1);
    return text;
}

// An input the request's layout accepts, for a request that must succeed.
std::vector<uint8_t> ValidInput(kyn::RequestInput layout) {
    switch (layout) {
        case kyn::RequestInput::None: return {};
        case kyn::RequestInput::Text: return {'S', 'A', 0};
        case kyn::RequestInput::Mask: return {1, 0, 0, 0};
        case kyn::RequestInput::Span: return {64, 0, 0, 0, 1, 0, 0, 0};
        case kyn::RequestInput::SpanAndWords: return {64, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0};
        case kyn::RequestInput::Bytes: return {1, 2, 3, 4};
    }
    return {};
}

bool Direct(KynHandle handle, uint32_t code, std::vector<uint8_t> input) {
    uint8_t output[KYN_REPLY_SIZE] = {};
    return KynSimRequestDirect(handle, code, input.empty() ? nullptr : input.data(),
                               static_cast<uint32_t>(input.size()), output, sizeof output) != 0;
}

// ---- the driver's list

class DriverList : public SimCard {};

// Every request of the list has its name, is answered by the card through the
// handler of its effect, and is decoded in the trace: a request added to the
// list takes part here with no other edit.
TEST_F(DriverList, EveryRequestIsNamedAnsweredAndDecoded) {
    for (const kyn::RequestInfo& request : kyn::kRequests) {
        SCOPED_TRACE(request.name);
        KynSimTraceClear();
        EXPECT_STREQ(KynSimRequestName(request.code), request.name);
        EXPECT_TRUE(Direct(handle, request.code, ValidInput(request.input)));
        const std::string text = TraceText();
        EXPECT_NE(text.find(std::string(kCard) + " " + request.name), std::string::npos) << text;
        EXPECT_EQ(text.find("FAILED"), std::string::npos) << text;
    }
    EXPECT_STREQ(KynSimRequestName(0x83002000u), "unknown request");
    EXPECT_FALSE(Direct(handle, 0x83002000u, {}));
}

TEST_F(DriverList, CountersAndFaultsArePerRequest) {
    std::array<uint32_t, kyn::kRequestCount> seen{};
    OnRequest([&](const KynSimRequest& request) {
        const size_t index = kyn::RequestIndex(request.code);
        ASSERT_LT(index, kyn::kRequestCount);
        EXPECT_EQ(request.code_index, seen[index]++);
    });
    for (int round = 0; round < 3; ++round) {
        for (const kyn::RequestInfo& request : kyn::kRequests) {
            KynSimFailRequests(kCard, request.code, round == 1 ? 1 : 0);
            EXPECT_EQ(Direct(handle, request.code, ValidInput(request.input)), round != 1)
                << request.name << " round " << round;
        }
    }
    for (uint32_t count : seen) EXPECT_EQ(count, 3u);
}

// ---- handles

class Handles : public SimCard {
protected:
    // Every request of the list fails on handle, reaches no card, and the
    // fixture's own handle still works.
    void ExpectDead(KynHandle dead) {
        KynSimTraceClear();
        for (const kyn::RequestInfo& request : kyn::kRequests)
            EXPECT_FALSE(Direct(dead, request.code, ValidInput(request.input))) << request.name;
        EXPECT_EQ(KynSimTraceLength(), 0u) << "a dead handle reaches no card";
        EXPECT_EQ(CloseKynHandle(dead), 0);
        EXPECT_TRUE(KynSimCardIsOpen(kCard)) << "a bad close touches nobody else";
        EXPECT_EQ(SendKynTextCommand(handle, "SA"), KynSuccess);
    }
};

// Handles are reused once every place has been used; a closed handle never
// comes back as a new one and stays dead after its place has a new owner.
TEST_F(Handles, AClosedHandleStaysDeadAfterItsPlaceIsReused) {
    KynHandle first = GetKynHandle("simother");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(CloseKynHandle(first), 0);
    KynHandle last = nullptr;
    for (int i = 0; i < 100000; ++i) {  // more opens than there are places
        if (last != nullptr) {
            ASSERT_NE(CloseKynHandle(last), 0);
        }
        last = GetKynHandle("simother");
        ASSERT_NE(last, nullptr) << i;
        ASSERT_NE(last, first) << i;
    }
    ExpectDead(first);
    EXPECT_TRUE(KynSimCardIsOpen("simother")) << "the new owner keeps its card";
    EXPECT_TRUE(Direct(last, KYN_IOCTL_GET_DONE_FLAGS, {}));
    EXPECT_NE(CloseKynHandle(last), 0);
}

TEST_F(Handles, ADoubleCloseReturnsZeroAndLeavesTheNextOwnerAlone) {
    KynHandle other = GetKynHandle("simother");
    ASSERT_NE(CloseKynHandle(other), 0);
    KynHandle next = GetKynHandle("simthird");
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(CloseKynHandle(other), 0);
    EXPECT_TRUE(KynSimCardIsOpen("simthird"));
    EXPECT_NE(CloseKynHandle(next), 0);
    ExpectDead(other);
}

TEST_F(Handles, ValuesNeverIssuedFail) {
    const auto bits = reinterpret_cast<uintptr_t>(handle);
    const uintptr_t never_issued[] = {
        0x12,                                     // the first place, generation 0
        0x22,                                     // a place never handed out
        bits + (uintptr_t{1} << 20),              // the fixture's place, a later generation
        bits ^ 0x10,                              // a neighbouring place
        (~uintptr_t{0} & ~uintptr_t{0xF}) | 0x2,  // every bit of place and generation set
    };
    for (uintptr_t value : never_issued) {
        SCOPED_TRACE(value);
        // A forged handle is what this test is about.
        ExpectDead(reinterpret_cast<KynHandle>(value));  // NOLINT(performance-no-int-to-ptr)
    }
}

TEST_F(Handles, ADestroyedCardsHandleStaysDeadWhenTheNameReturns) {
    ASSERT_TRUE(KynSimDestroyCard(kCard));
    KynHandle old = handle;
    handle = GetKynHandle(kCard);  // a new card of the same name
    ASSERT_NE(handle, nullptr);
    ExpectDead(old);
}

// ---- the refusals of a real driver

class Refusals : public SimCard {};

// One row per request of the list: a null input or output with a non-zero
// length fails as the system would, before the card sees it (no hook, no
// count), and the trace says why.
TEST_F(Refusals, NullBuffersWithALengthFailForEveryRequest) {
    int hook_calls = 0;
    OnRequest([&](const KynSimRequest&) { ++hook_calls; });
    uint8_t output[KYN_REPLY_SIZE];
    const uint8_t input[16] = {'S', 'A', 0};
    for (const kyn::RequestInfo& request : kyn::kRequests) {
        SCOPED_TRACE(request.name);
        KynSimTraceClear();
        EXPECT_FALSE(KynSimRequestDirect(handle, request.code, nullptr, 8, output, sizeof output));
        EXPECT_FALSE(KynSimRequestDirect(handle, request.code, input, sizeof input, nullptr, 4));
        const auto events = Trace();
        ASSERT_EQ(events.size(), 2u);
        for (const kyntest::Event& e : events) {
            EXPECT_FALSE(e.success);
            EXPECT_NE(e.os_error, 0);
            EXPECT_EQ(e.bytes_written, 0u);
        }
        EXPECT_STREQ(events[0].refusal, "null input buffer with a non-zero length");
        EXPECT_EQ(events[0].input_length, 8u);
        EXPECT_STREQ(events[1].refusal, "null output buffer with a non-zero length");
        EXPECT_NE(TraceText().find("FAILED (error"), std::string::npos);
    }
    EXPECT_EQ(hook_calls, 0);
    // Null with a zero length is no fault: the card answers.
    EXPECT_TRUE(KynSimRequestDirect(handle, KYN_IOCTL_GET_DONE_FLAGS, nullptr, 0, nullptr, 0));
    EXPECT_EQ(hook_calls, 1);
}

TEST_F(Refusals, TheDriverVersionIntoNullFails) {
    EXPECT_FALSE(KynSimRequestDirect(handle, KYN_IOCTL_GET_DRIVER_VERSION, nullptr, 0, nullptr,
                                     KYN_DRIVER_VERSION_SIZE));
    const uint8_t block[10] = {};
    EXPECT_FALSE(
        KynSimRequestDirect(handle, KYN_IOCTL_SEND_BULK_BLOCK, nullptr, sizeof block, nullptr, 0));
    EXPECT_NE(TraceText().find("IOCTL_SEND_BULK_BLOCK 10 bytes  FAILED"), std::string::npos)
        << TraceText();
}

// ---- the bounded trace

// The fixture's reset gives the trace its default capacity back.
class BoundedTrace : public SimCard {};

TEST_F(BoundedTrace, KeepsTheNewestEventsAndCountsTheDropped) {
    ASSERT_EQ(KynSimTraceSetCapacity(8, 4096), 1);
    for (int i = 0; i < 20; ++i)
        SendKynTextCommand(handle, Numbered("T", static_cast<size_t>(i)).c_str());
    EXPECT_EQ(KynSimTraceLength(), 8u);
    EXPECT_EQ(KynSimTraceDropped(), 12u);
    const auto events = Trace();
    ASSERT_EQ(events.size(), 8u);
    for (size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].Text(), Numbered("T", 12 + i));
    EXPECT_EQ(TraceText().rfind("(12 earlier events dropped)\n", 0), 0u);
    KynSimTraceClear();
    EXPECT_EQ(KynSimTraceDropped(), 0u);
}

TEST_F(BoundedTrace, BytesMakeRoomToo) {
    ASSERT_EQ(KynSimTraceSetCapacity(1000, 100), 1);
    const std::string text(29, 'x');  // 30 bytes with the terminator, one byte back
    for (int i = 0; i < 10; ++i) SendKynTextCommand(handle, text.c_str());
    EXPECT_EQ(KynSimTraceLength(), 3u) << "three events of 31 bytes fit in 100";
    EXPECT_EQ(KynSimTraceDropped(), 7u);
    for (const kyntest::Event& e : Trace()) {
        EXPECT_EQ(e.input_length, 30u);
        EXPECT_EQ(e.Text(), text);
        ASSERT_EQ(e.output.size(), 1u);
        EXPECT_EQ(e.output[0], 29);
    }
}

TEST_F(BoundedTrace, AnEventLargerThanTheRingKeepsItsLengthAndWhatFits) {
    ASSERT_EQ(KynSimTraceSetCapacity(16, 64), 1);
    std::vector<uint8_t> block(1000, 0x5A);
    int32_t accepted = 0;
    KYN_BigBufferSendBlock(handle, block.data(), static_cast<int32_t>(block.size()), &accepted);
    const auto events = Trace();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].input_length, 1000u);
    EXPECT_EQ(events[0].input_held, 64u);
    EXPECT_EQ(events[0].input, std::vector<uint8_t>(64, 0x5A));
    EXPECT_NE(TraceText().find("1000 bytes"), std::string::npos);
}

TEST_F(BoundedTrace, CapacityOutOfRangeIsRefusedAndChangesNothing) {
    SendKynTextCommand(handle, "SA");
    EXPECT_EQ(KynSimTraceSetCapacity(0, 4096), 0);
    EXPECT_EQ(KynSimTraceSetCapacity(16, 0), 0);
    EXPECT_EQ(KynSimTraceSetCapacity(size_t{KYN_SIM_TRACE_MAX_EVENTS} + 1, 4096), 0);
    EXPECT_EQ(KynSimTraceLength(), 1u);
    KynSimEvent event{};
    EXPECT_EQ(KynSimTraceEvent(1, &event), 0);
    EXPECT_EQ(KynSimTraceEvent(0, nullptr), 0);
    ASSERT_EQ(KynSimTraceEvent(0, &event), 1);
    EXPECT_STREQ(event.card, kCard);
    EXPECT_EQ(event.input_held, 3u);
}

// A copy is the caller's: clearing, refilling and wrapping the ring while
// other threads read leaves every copy whole. (The witness is ASan and TSan.)
TEST_F(BoundedTrace, ReadsWhileAnotherThreadClearsAreWhole) {
    ASSERT_EQ(KynSimTraceSetCapacity(64, 2048), 1);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 5000; ++i) SendKynTextCommand(handle, "AXMA1000;GDID");
        stop = true;
    });
    std::thread clearer([&] {
        while (!stop) {
            KynSimTraceClear();
            std::this_thread::yield();
        }
    });
    int whole = 0;
    while (!stop) {
        kyntest::Event e;
        if (ReadEvent(0, e)) {
            ASSERT_STREQ(e.card, kCard);
            ASSERT_EQ(e.Text(), "AXMA1000;GDID");
            ++whole;
        }
        (void)TraceText();
        std::this_thread::yield();
    }
    writer.join();
    clearer.join();
    RecordProperty("whole_reads", whole);
}

// ---- threads

// Each thread checks its own answers; the trace's counts per card come out
// whole. Run under TSan by the tsan preset.
void HammerCards(int threads, bool shared) {
    constexpr int kRounds = 1000;
    std::vector<KynHandle> handles;
    for (int t = 0; t < (shared ? 1 : threads); ++t) {
        const std::string name = Numbered("simthread", static_cast<size_t>(t));
        handles.push_back(GetKynHandle(name.c_str()));
        ASSERT_NE(handles.back(), nullptr);
        const int32_t block[20] = {t, t + 1};
        KynSimSetPositionBlock(name.c_str(), block);
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> pool;
    pool.reserve(static_cast<size_t>(threads));
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            const int card = shared ? 0 : t;
            KynHandle h = handles[static_cast<size_t>(card)];
            // From 1: the card takes no velocity of 0.
            const std::string text = Numbered("AXVL", static_cast<size_t>(t) + 1, ";");
            for (int i = 0; i < kRounds; ++i) {
                int32_t block[20] = {};
                uint8_t accepted = 0;
                const bool read = KynSimRequestDirect(h, KYN_IOCTL_READ_POSITIONS, nullptr, 0,
                                                      block, sizeof block) != 0;
                const bool sent =
                    KynSimRequestDirect(h, KYN_IOCTL_SEND_COMMAND, text.c_str(),
                                        static_cast<uint32_t>(text.size() + 1), &accepted, 1) != 0;
                if (!read || !sent || block[0] != card || block[1] != card + 1 ||
                    accepted != text.size()) {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& thread : pool) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    std::vector<int> per_card(handles.size(), 0);
    std::vector<int> texts(static_cast<size_t>(threads), 0);
    for (const kyntest::Event& e : Trace()) {
        const std::string card = e.card;
        ASSERT_EQ(card.rfind("simthread", 0), 0u) << card;
        ++per_card[std::stoul(card.substr(9))];
        if (e.code == KYN_IOCTL_SEND_COMMAND) ++texts[std::stoul(e.Text().substr(4)) - 1];
    }
    for (int count : per_card) EXPECT_EQ(count, 2 * kRounds * (shared ? threads : 1));
    for (int count : texts) EXPECT_EQ(count, kRounds);
    for (KynHandle h : handles) EXPECT_NE(CloseKynHandle(h), 0);
}

TEST_F(SimCard, SixteenThreadsOnSixteenCards) { HammerCards(16, false); }
TEST_F(SimCard, SixteenThreadsOnOneCard) { HammerCards(16, true); }

// A card destroyed, created and opened again while threads use it: every
// request either is answered by a live card or fails, and nothing is touched
// after it is gone.
TEST_F(SimCard, DestroyingACardInUseIsSafe) {
    std::atomic<bool> stop{false};
    std::atomic<KynHandle> current{GetKynHandle("simdoomed")};
    std::vector<std::thread> users;
    users.reserve(4);
    for (int t = 0; t < 4; ++t) {
        users.emplace_back([&] {
            while (!stop) {
                uint32_t word = 0;
                KynSimRequestDirect(current.load(), KYN_IOCTL_GET_DONE_FLAGS, nullptr, 0, &word, 4);
                SendKynTextCommand(current.load(), "SA");
                KynSimSetFlagWord("simdoomed", KYN_SIM_DONE_FLAGS, 1);
            }
        });
    }
    for (int i = 0; i < 2000; ++i) {
        KynSimDestroyCard("simdoomed");
        current = GetKynHandle("simdoomed");
    }
    stop = true;
    for (std::thread& user : users) user.join();
    EXPECT_TRUE(KynSimCardIsOpen("simdoomed"));
    EXPECT_NE(CloseKynHandle(current.load()), 0);
}

}  // namespace
