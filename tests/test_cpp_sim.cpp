// The C++ layer of the virtual card: the card's owner creates and destroys it, hooks are any
// callable and cannot throw through the card, the clock guard restores the mode it found, and
// the trace reads as a range of copies that outlive a clear.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "kynvarlex_sim.hpp"

namespace {

using kyn::Axis;
using kyn::sim::FlagWord;
using kyn::sim::VirtualCard;

// A copy would leave two owners, each destroying the same card.
static_assert(!std::is_copy_constructible_v<VirtualCard>);
static_assert(std::is_nothrow_move_constructible_v<VirtualCard>);
static_assert(!std::is_copy_constructible_v<kyn::sim::VirtualClock>);

// Resets the simulator around each test while the virtual clock is in force. The guard is a
// member, so it is built before SetUp and destroyed after TearDown, and both resets fall within
// its life.
class CppSim : public ::testing::Test {
protected:
    void SetUp() override { KynSimReset(); }
    void TearDown() override { KynSimReset(); }

private:
    // Held for the whole test: every pause of it runs on the virtual clock.
    kyn::sim::VirtualClock clock_;
};

TEST_F(CppSim, TheOwnerCreatesAndDestroysItsCard) {
    {
        VirtualCard card("simowned");
        EXPECT_TRUE(KynSimCardExists("simowned"));
        // Both objects are destroyed at the end of this block, but only the new owner may remove
        // the card.
        VirtualCard moved = std::move(card);
        EXPECT_EQ(moved.name(), "simowned");
        EXPECT_TRUE(KynSimCardExists("simowned")) << "a move hands the card over";
    }
    EXPECT_FALSE(KynSimCardExists("simowned"));
    EXPECT_THROW(VirtualCard("notasimname"), kyn::sim::Error);
}

TEST_F(CppSim, StateSetThroughTheOwnerIsWhatTheLibraryReads) {
    VirtualCard sim("simstate");
    KynSimSetInterpreter("simstate", 0);  // every word as the test sets it
    // Declared after its virtual card, so it is destroyed first and closes its handle while that
    // card still exists.
    kyn::Card card = sim.open();
    EXPECT_TRUE(sim.is_open());
    sim.set_flags(FlagWord::Done, KYN_AXIS_Z | KYN_AXIS_K);
    EXPECT_EQ(card.done_flags(), Axis::Z | Axis::K);
    card.clear_done_flags(Axis::Z);
    EXPECT_EQ(sim.flags(FlagWord::Done), uint32_t{KYN_AXIS_K});
    sim.set_value(kyn::sim::Value::BulkSpace, 4321);
    EXPECT_EQ(card.bulk_free_space(), 4321);
    // Y has index 1 and is read 4 past the base register.
    sim.set_register(KYN_REG_ABS_ENCODERS + 4, 77);
    EXPECT_EQ(card.absolute_encoder_position(Axis::Y), 77);
}

TEST_F(CppSim, AHookIsAnyCallableAndMayChangeTheCard) {
    VirtualCard sim("simhook");
    kyn::Card card = sim.open();
    std::vector<uint32_t> codes;
    // The hook runs before the request is answered, so a flag it sets is seen by that very read.
    // code_index counts requests of one code from 0, which makes 2 the third read.
    sim.set_hook([&](const kyn::sim::Request& request) {
        codes.push_back(request.code);
        if (request.code == KYN_IOCTL_GET_DONE_FLAGS && request.code_index == 2) {
            sim.set_flags(FlagWord::Done, KYN_AXIS_X);  // done at the third read
        }
    });
    card.jog(Axis::X, 100);
    for (int read = 0; read < 2; ++read) EXPECT_FALSE(card.done(Axis::X));
    EXPECT_TRUE(card.done(Axis::X));
    EXPECT_EQ(codes.front(), KYN_IOCTL_SEND_COMMAND);
    // One command for the jog and three reads of the done flags.
    EXPECT_EQ(codes.size(), 4u);
    // This also ends the hook's use of codes, which it holds by reference and which is destroyed
    // before card and sim.
    sim.set_hook({});
    card.stop(Axis::X);
    EXPECT_EQ(codes.size(), 4u) << "an empty hook removes it";
}

TEST_F(CppSim, AHookThatThrowsIsCountedNotPropagated) {
    VirtualCard sim("simthrow");
    kyn::Card card = sim.open();
    sim.set_hook([](const kyn::sim::Request&) { throw std::runtime_error("test hook"); });
    // A failed request would throw kyn::Error, so this shows that the hook's exception neither
    // escapes nor makes the stop fail. Each of the two calls makes one request, hence two errors
    // counted.
    EXPECT_NO_THROW(card.stop(Axis::Y));
    EXPECT_NO_THROW((void)card.motor_positions());
    EXPECT_EQ(sim.hook_errors(), 2);
}

TEST(CppSimClock, TheGuardRestoresTheModeItFound) {
    // Uses no fixture, because CppSim would already hold a guard; the starting mode is set to real
    // so that the last check has a known value to find.
    KynSimUseVirtualClock(0);
    {
        kyn::sim::VirtualClock on;
        EXPECT_EQ(KynSimClockIsVirtual(), 1);
        const auto before = kyn::sim::VirtualClock::now();
        KynWait(2500);
        EXPECT_EQ(kyn::sim::VirtualClock::now() - before, std::chrono::milliseconds(2500));
        {
            kyn::sim::VirtualClock off(false);
            EXPECT_EQ(KynSimClockIsVirtual(), 0);
        }
        EXPECT_EQ(KynSimClockIsVirtual(), 1) << "the inner guard restores virtual";
    }
    EXPECT_EQ(KynSimClockIsVirtual(), 0) << "the outer guard restores real";
}

TEST_F(CppSim, TheTraceReadsAsARangeOfCopies) {
    VirtualCard sim("simtrace");
    kyn::Card card = sim.open();
    // The object follows the live record: events made after the clear show up through it without
    // asking for a new one.
    kyn::sim::Trace trace = kyn::sim::trace();
    trace.clear();
    card.send("AXST");
    // The value read does not matter here, and this overload keeps a failed reply from throwing
    // before the trace is checked.
    std::error_code ec;
    (void)card.velocity(Axis::Z, ec);  // a query: a pause, then the request
    std::vector<kyn::sim::Event> events;
    for (const kyn::sim::Event& event : trace) events.push_back(event);
    // Stops the test on a wrong count, since the checks below index the events directly.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].text(), "AXST");
    EXPECT_EQ(events[0].input_length, 5u) << "the terminator goes too";
    EXPECT_EQ(events[0].card, "simtrace");
    EXPECT_TRUE(events[0].success);
    EXPECT_TRUE(events[1].is_pause());
    EXPECT_EQ(events[1].pause, std::chrono::milliseconds(5));
    EXPECT_EQ(events[2].text(), "AZRV");
    EXPECT_EQ(kyn::sim::request_name(events[2].code), "IOCTL_SEND_QUERY");
    EXPECT_NE(trace.describe().find("AXST"), std::string::npos);

    trace.clear();
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(events[0].text(), "AXST") << "a copy outlives the clear";
    // Indexing is checked, so after the clear even position 0 throws.
    EXPECT_THROW((void)trace[0], kyn::sim::Error);
}

}  // namespace
