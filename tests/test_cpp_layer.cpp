// The C++ layer on the virtual card: its compile-time promises, result codes becoming
// kyn::Error (and the same codes through the std::error_code overloads), the handle's
// lifetime, masked reads and writes touching only their axes, texts refused before they are
// sent, and the bulk helper streaming a program in confirmed blocks.
#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "kynvarlex.hpp"
#include "support/sim_fixture.h"

namespace {

using kyn::Axes;
using kyn::Axis;
using kyn::Result;
using kyntest::Requests;
using kyntest::SentTexts;
using kyntest::Steps;
using Strings = std::vector<std::string>;

// ---- what holds at compile time ----

static_assert(!std::is_copy_constructible_v<kyn::Card>);
static_assert(!std::is_copy_assignable_v<kyn::Card>);
static_assert(std::is_nothrow_move_constructible_v<kyn::Card>);
static_assert(std::is_nothrow_move_assignable_v<kyn::Card>);
static_assert(std::is_nothrow_destructible_v<kyn::Card>);
static_assert(!std::is_convertible_v<int, Axis>, "an axis is never a plain integer");
static_assert(!std::is_convertible_v<uint32_t, Axes>, "nor is a set of axes");
static_assert(std::is_base_of_v<std::system_error, kyn::Error>);
static_assert(std::is_error_code_enum_v<kyn::Result>);

// X is bit 0 and Z is bit 2, so the mask is 1 | 4 = 5. Taking it from all ten axes leaves 1023 - 5
// = 1018.
constexpr Axes kXZ = Axis::X | Axis::Z;
static_assert(kXZ.mask() == 5);
static_assert((kXZ & Axes(Axis::Z)).mask() == 4);
static_assert((Axes::all() - kXZ).mask() == 1018);
static_assert(Axes::all().size() == 10 && Axes::all().mask() == KYN_ALL_AXES);
static_assert(kXZ.contains(Axis::Z) && !kXZ.contains(Axis::Y));
// 1024 is the first bit above the ten axes, so from_mask gives an empty result instead of dropping
// the bit; 1023 is the largest mask it can accept.
static_assert(!Axes::from_mask(1024) && Axes::from_mask(1023) == Axes::all());
static_assert(kyn::index_of(Axis::K) == 9 && kyn::letter_of(Axis::T) == 'T');
static_assert(kyn::axis_of_letter('w') == Axis::W && !kyn::axis_of_letter('A'));
// A bit names an axis only when it stands alone: 3 has two bits set and 0 has none, while 512 is
// bit 9, which is K.
static_assert(!kyn::axis_of_bit(3) && !kyn::axis_of_bit(0) && kyn::axis_of_bit(512) == Axis::K);

// Adds index + 1 for each axis visited, so the result shows which axes came up and not just how
// many. X and Z give 1 + 3, and all ten give 1 + 2 + ... + 10 = 55.
constexpr int CountAxes(Axes axes) {
    int count = 0;
    for (Axis axis : axes) count += static_cast<int>(kyn::index_of(axis)) + 1;
    return count;
}
static_assert(CountAxes(kXZ) == 1 + 3, "iteration visits X then Z");
static_assert(CountAxes(Axes::all()) == 55);

// Runs each test through a kyn::Card that has taken over the handle opened by the base fixture.
// The simulator is still driven by the card's name, so a test can change the card's state behind
// the C++ object's back.
class CppCard : public kyntest::SimCard {
protected:
    void SetUp() override {
        kyntest::SimCard::SetUp();
        // The exchange leaves the base fixture's handle null, so the handle has one owner from
        // here on.
        card = kyn::Card::adopt(std::exchange(handle, nullptr));
    }
    void TearDown() override {
        // Assigning an empty card closes the adopted handle now, before the base tears down. Left
        // to the member's destructor, the close would come only after TearDown had finished.
        card = kyn::Card();
        kyntest::SimCard::TearDown();
    }
    kyn::Card card;
};

// One call per result code: how the card is made to give it, and the call.
struct ResultCase {
    const char* name;
    Result expected;
    // The C function that the error must name, which is not the name of the C++ method called.
    const char* call;
    // Takes the card's name because the simulator's controls address a card by name, not by
    // handle. Whatever it sets must be undone at the end of the loop in the test below.
    void (*prepare)(const char* card_name);
    // Plain function pointers, so the lambdas in the table cannot capture anything and get the
    // card as an argument.
    void (*throwing)(kyn::Card& card);
    void (*quiet)(kyn::Card& card, std::error_code& ec);
};

// For rows whose arguments alone cause the refusal, with the card in its normal state.
void Nothing(const char* /*card_name*/) {}
// With a cap of 0 the card takes fewer characters than were sent, which the library reports as a
// failed command.
void RefuseTexts(const char* name) { KynSimCapAcceptedCount(name, 0); }
void RefuseQueries(const char* name) {
    KynSimFailRequests(name, KYN_IOCTL_SEND_QUERY, KYN_SIM_ALWAYS);
}
// The blocking move never gets to see its done flag and runs through its whole budget. At 10 ms a
// pause, the 30 ms in the table is three reads.
void NeverDone(const char* name) {
    KynSimFailRequests(name, KYN_IOCTL_GET_DONE_FLAGS, KYN_SIM_ALWAYS);
}

const ResultCase kResultCases[] = {
    {"command failed", Result::CommandFailed, "SetKynAxisVelocity", RefuseTexts,
     [](kyn::Card& c) { c.set_velocity(Axis::Y, 500); },
     [](kyn::Card& c, std::error_code& ec) { c.set_velocity(Axis::Y, 500, ec); }},
    {"no reply", Result::NoReply, "GetKynAxisVelocity", RefuseQueries,
     [](kyn::Card& c) { (void)c.velocity(Axis::X); },
     [](kyn::Card& c, std::error_code& ec) { (void)c.velocity(Axis::X, ec); }},
    {"invalid axis", Result::InvalidAxis, "MoveKynLinearAbs", Nothing,
     [](kyn::Card& c) { c.move(Axes::none(), {}, kyn::Path::Linear); },
     [](kyn::Card& c, std::error_code& ec) {
         // The error code is the last parameter, so the defaults that the throwing call leaves out
         // have to be written here.
         c.move(Axes::none(), {}, kyn::Path::Linear, kyn::Reference::Absolute, kyn::Prefix::AA, ec);
     }},
    {"time-out", Result::Timeout, "MoveKynAxisRelWait", NeverDone,
     [](kyn::Card& c) { c.move_by(Axis::Z, 10, std::chrono::milliseconds(30)); },
     [](kyn::Card& c, std::error_code& ec) {
         c.move_by(Axis::Z, 10, std::chrono::milliseconds(30), ec);
     }},
    {"invalid parameter", Result::InvalidParameter, "SetKynAxisAcceleration", Nothing,
     [](kyn::Card& c) { c.set_acceleration(Axis::X, 0); },
     [](kyn::Card& c, std::error_code& ec) { c.set_acceleration(Axis::X, 0, ec); }},
    {"invalid bit", Result::InvalidBit, "GetKynIOBit", Nothing,
     [](kyn::Card& c) { (void)c.io_bit(16); },
     [](kyn::Card& c, std::error_code& ec) { (void)c.io_bit(16, ec); }},
};

// Each row makes its call twice on the same card, first the throwing form and then the quiet one.
// The prepared failure must therefore last beyond one request, which is why the helpers use
// KYN_SIM_ALWAYS or a standing cap.
TEST_F(CppCard, EveryResultCodeBecomesAnErrorWithItsCodeTextAndCall) {
    for (const ResultCase& c : kResultCases) {
        SCOPED_TRACE(c.name);
        c.prepare(kCard);
        try {
            c.throwing(card);
            ADD_FAILURE() << "no exception";
        } catch (const kyn::Error& error) {
            EXPECT_EQ(error.result(), c.expected);
            EXPECT_EQ(error.code(), make_error_code(c.expected));
            EXPECT_STREQ(error.call(), c.call);
            const std::string what = error.what();
            // Searching backwards from position 0 can match only at the very start, so this asks
            // whether the message begins with the call's name.
            EXPECT_EQ(what.rfind(c.call, 0), 0u) << what;
            EXPECT_NE(what.find(KynResultText(static_cast<int32_t>(c.expected))), std::string::npos)
                << what;
        }
        // The code starts out holding an error, so a row that expects a different one passes only
        // if the quiet call overwrites it.
        std::error_code ec = make_error_code(Result::InvalidBit);
        c.quiet(card, ec);
        EXPECT_EQ(ec, make_error_code(c.expected));
        EXPECT_EQ(ec.message(), KynResultText(static_cast<int32_t>(c.expected)));
        // All rows share one card, so each must leave it as it was. If the cap on texts stayed,
        // the time-out row would end in CommandFailed before its wait began. A count of 0 ends the
        // refusals and -1 lifts the cap.
        KynSimFailRequests(kCard, KYN_IOCTL_SEND_QUERY, 0);
        KynSimFailRequests(kCard, KYN_IOCTL_GET_DONE_FLAGS, 0);
        KynSimCapAcceptedCount(kCard, -1);
    }
}

TEST_F(CppCard, ErrorCodesCompareWithTheirPortableConditions) {
    // Comparing with std::errc goes through the category's mapping to a portable condition, not
    // through equal numbers. Several codes can share one condition, as InvalidAxis and InvalidBit
    // do, so code that must tell them apart has to compare with Result.
    EXPECT_EQ(make_error_code(Result::Timeout), std::errc::timed_out);
    EXPECT_EQ(make_error_code(Result::InvalidAxis), std::errc::invalid_argument);
    EXPECT_EQ(make_error_code(Result::InvalidBit), std::errc::invalid_argument);
    EXPECT_NE(make_error_code(Result::NoReply), std::errc::timed_out);
    EXPECT_STREQ(kyn::result_category().name(), "kynvarlex");
}

TEST_F(CppCard, TheQuietOverloadClearsTheCodeOnSuccess) {
    // Starts with an error so that a success that left the code alone would show.
    std::error_code ec = make_error_code(Result::Timeout);
    card.set_velocity(Axis::K, 4000, ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(SentTexts(), Strings{"AKVL4000;"});
}

TEST(CppCardLifetime, TheDestructorAndCloseReleaseTheHandle) {
    // These lifetime tests have no fixture, so they reset the simulator's shared state themselves.
    KynSimReset();
    {
        kyn::Card card("simlife");
        EXPECT_TRUE(KynSimCardIsOpen("simlife"));
        // Both objects leave the scope below, but only this one still holds the handle, so the
        // card is closed once.
        kyn::Card moved = std::move(card);
        // The moved-from card is tested on purpose: it must hold no handle.
        EXPECT_FALSE(card);  // NOLINT(bugprone-use-after-move)
        EXPECT_TRUE(moved);
        EXPECT_TRUE(KynSimCardIsOpen("simlife"));
    }
    EXPECT_FALSE(KynSimCardIsOpen("simlife"));

    kyn::Card early("simlife");
    early.close();
    EXPECT_FALSE(early);
    EXPECT_FALSE(KynSimCardIsOpen("simlife"));
    std::error_code ec;
    early.close(ec);
    EXPECT_TRUE(ec) << "closing an empty card reports it";

    kyn::Card first("simlife");
    kyn::Card second("simother");
    // The old handle must be closed by the assignment itself. An assignment that merely swapped
    // the two would keep simlife open inside second.
    first = std::move(second);
    EXPECT_FALSE(KynSimCardIsOpen("simlife")) << "assignment closes the card it replaces";
    EXPECT_TRUE(KynSimCardIsOpen("simother"));
    KynSimReset();
}

TEST(CppCardLifetime, AFailedOpenCarriesTheSystemsError) {
    KynSimReset();
    // Keeps the card open so that the second open of the same name has to fail.
    kyn::Card held("simbusy");
    try {
        kyn::Card again("simbusy");
        ADD_FAILURE() << "a card opens once";
    } catch (const std::system_error& error) {
        EXPECT_TRUE(error.code());
        EXPECT_NE(std::string(error.what()).find("GetKynHandle"), std::string::npos);
    }
    std::error_code ec;
    kyn::Card too_long(std::string(KYN_DEVICE_NAME_MAX + 1, 's'), ec);
    EXPECT_FALSE(too_long);
    EXPECT_EQ(ec, std::errc::invalid_argument);
    // The length is given because a view made from the literal alone would end at the NUL and ask
    // for a card named "sim".
    kyn::Card with_nul(std::string_view("sim\0x", 5), ec);
    EXPECT_FALSE(with_nul);
    EXPECT_EQ(ec, std::errc::invalid_argument);
    KynSimReset();
}

TEST_F(CppCard, MaskedReadsGiveOnlyTheirAxes) {
    int32_t block[20];
    // The block holds ten motor positions and then ten encoder positions, both in axis order. Y's
    // motor is slot 1, which holds 200; T's encoder is slot 10 + 3, which holds 1400.
    for (int i = 0; i < 20; ++i) block[i] = 100 * (i + 1);
    KynSimSetPositionBlock(kCard, block);
    const kyn::Masked<int32_t> motor = card.motor_positions(Axis::Y | Axis::K);
    EXPECT_EQ(motor.axes, Axis::Y | Axis::K);
    EXPECT_EQ(motor[Axis::Y], 200);
    EXPECT_EQ(motor[Axis::K], 1000);
    EXPECT_FALSE(motor[Axis::X].has_value());
    EXPECT_EQ(motor.values[Axis::X], 0) << "a slot outside the mask is never written";
    EXPECT_EQ(card.encoder_position(Axis::T), 1400);
    const kyn::PerAxis<kyn::Position> both = card.positions();
    EXPECT_EQ(both[Axis::Z], (kyn::Position{300, 1300}));
    EXPECT_EQ(card.motor_positions()[Axis::V], 600);
}

// Dereferencing an empty std::optional is undefined, so operator[] has to return something
// stricter that throws on a missing axis.
TEST_F(CppCard, AnAxisOutsideAMaskedReadThrowsWhenDereferenced) {
    int32_t block[20] = {};
    block[0] = 700;  // X's motor position
    KynSimSetPositionBlock(kCard, block);
    const kyn::Masked<int32_t> read = card.motor_positions(Axes(Axis::X));
    EXPECT_EQ(*read[Axis::X], 700);
    // Y was not read: its slot holds nothing the card said.
    EXPECT_THROW((void)*read[Axis::Y], std::bad_optional_access);
    // Converting to std::optional does not dereference, so a missing axis arrives as an empty
    // optional and nothing is thrown.
    const std::optional<int32_t> copied = read[Axis::Y];
    EXPECT_FALSE(copied.has_value());
}

TEST_F(CppCard, TheLimitWordHasBothForms) {
    SetFlags(KYN_SIM_LIMIT_FLAGS, KYN_AXIS_X | KYN_AXIS_K);
    std::error_code ec = make_error_code(Result::Timeout);
    EXPECT_EQ(card.limit_flags(ec), Axis::X | Axis::K);
    EXPECT_FALSE(ec) << "cleared on success";
    EXPECT_EQ(card.limit_flags(), Axis::X | Axis::K);
}

TEST(CppCardLifetime, ACallOnACardThatIsNotOpenSaysSo) {
    kyn::Card empty;
    std::error_code ec;
    empty.send("AXST", ec);
    EXPECT_EQ(ec, kyn::not_open_error());
    EXPECT_EQ(ec, std::errc::bad_file_descriptor);
    (void)empty.limit_flags(ec);
    EXPECT_EQ(ec, kyn::not_open_error());
    try {
        (void)empty.velocity(Axis::X);
        ADD_FAILURE() << "a call on an empty card throws";
    } catch (const kyn::Error& error) {
        EXPECT_EQ(std::string(error.what()).rfind("GetKynAxisVelocity: the card is not open", 0),
                  0u)
            << error.what();
        // A caller that looks only at result() sees an ordinary failed command; the message and
        // the error code are what tell that the card was never open.
        EXPECT_EQ(error.result(), Result::CommandFailed);
    }
    EXPECT_THROW((void)empty.limit_flags(), kyn::Error);
    EXPECT_THROW((void)empty.driver_version(), kyn::Error);
}

TEST_F(CppCard, MaskedWritesTouchOnlyTheirAxes) {
    card.set_aux_outputs(Axis::X | Axis::Z, true);
    kyn::PerAxis<int32_t> targets;
    targets[Axis::Y] = 250;
    targets[Axis::T] = -40;
    targets[Axis::X] = 999;  // not in the set: never read
    card.move(Axis::Y | Axis::T, targets, kyn::Path::Linear, kyn::Reference::Relative,
              kyn::Prefix::AM);
    // Values are placed by position, so an axis left out still needs its comma up to the last axis
    // named. In the second text X and Z are blank, Y is 250 and T is -40.
    EXPECT_EQ(SentTexts(), (Strings{"AMAN1,,1;", "AMML,250,,-40;GDID"}));
}

TEST_F(CppCard, FlagWordsBecomeSetsOfAxes) {
    SetFlags(KYN_SIM_DONE_FLAGS, 0xFFFF0000u | KYN_AXIS_Y | KYN_AXIS_S);
    EXPECT_EQ(card.done_flags(), Axis::Y | Axis::S) << "bits above the axes are dropped";
    SetFlags(KYN_SIM_LIMIT_FLAGS, KYN_AXIS_W);
    EXPECT_EQ(card.limit_flags(), Axes(Axis::W));
    card.clear_done_flags(Axis::Y);
    // The high bits are dropped only while a word is turned into Axes. The driver's own word keeps
    // them, and the clear removes Y's bit alone.
    EXPECT_EQ(Flags(KYN_SIM_DONE_FLAGS), 0xFFFF0000u | KYN_AXIS_S);
}

TEST_F(CppCard, TextsTheCardCouldNotConfirmAreRefusedBeforeSending) {
    // The explicit length of 9 keeps the NUL and the second command in the string. The other text
    // is one character over the longest that may be sent.
    const std::string cases[] = {std::string("AXST\0AYST", 9), std::string(256, 'A')};
    for (const std::string& text : cases) {
        std::error_code ec;
        card.send(text, ec);
        EXPECT_EQ(ec, make_error_code(Result::InvalidParameter));
        kyn::ReplyBuffer reply;
        EXPECT_TRUE(card.query(text, reply, ec).empty());
        EXPECT_EQ(ec, make_error_code(Result::InvalidParameter));
    }
    EXPECT_EQ(Steps(), Strings{}) << "nothing may reach the card";
    card.send(std::string(255, 'A'));
    EXPECT_EQ(SentTexts().size(), 1u) << "255 characters still go";
}

TEST_F(CppCard, QueriesReturnTheReplyText) {
    QueueReply("12,34");
    EXPECT_EQ(card.query("AXRV"), "12,34");
    QueueReply("5000");
    kyn::ReplyBuffer reply;
    EXPECT_EQ(card.query("AYRV", reply), "5000");
    EXPECT_EQ(reply.data(), std::string_view("5000"));
}

TEST_F(CppCard, TheBulkHelperStreamsALongProgramInConfirmedBlocks) {
    std::string program;
    // The lines add up to 10 * 9 + 90 * 10 + 20 * 11 = 1210 characters. Being more than three full
    // blocks, the program needs at least four.
    for (int line = 0; line < 120; ++line) program += "AXMR" + std::to_string(line) + ";GD\n";
    ASSERT_GT(program.size(), kyn::Card::kLargestConfirmedBlock * 3);
    std::vector<std::size_t> progress;
    card.stream_program(program, [&](std::size_t sent, std::size_t total) {
        EXPECT_EQ(total, program.size());
        progress.push_back(sent);
    });
    std::string received;
    for (const kyntest::Event& block : Requests(KYN_IOCTL_SEND_BULK_BLOCK)) {
        EXPECT_LE(block.input.size(), kyn::Card::kLargestConfirmedBlock);
        EXPECT_EQ(block.input.back(), '\n') << "blocks end at a line end";
        // Joining the blocks in the order they arrived and comparing with the program rules out a
        // gap, a repeat or a swap.
        received.append(block.input.begin(), block.input.end());
    }
    EXPECT_EQ(received, program);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), program.size());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST_F(CppCard, TheBulkHelperStopsAtTheFirstUnconfirmedBlock) {
    KynSimCapBulkAccepted(kCard, 100);
    // The text has no line end to cut at, and 600 characters are more than one block can hold. A
    // single request in the trace therefore shows that the rest was held back and the failed block
    // was not sent again.
    const std::string program(600, 'A');
    std::size_t reported = 0;
    std::error_code ec;
    card.stream_program(
        program, [&](std::size_t sent, std::size_t) { reported = sent; }, ec);
    EXPECT_EQ(ec, make_error_code(Result::CommandFailed));
    EXPECT_EQ(reported, 0u);
    EXPECT_EQ(Requests(KYN_IOCTL_SEND_BULK_BLOCK).size(), 1u);
}

TEST_F(CppCard, AxesFromDataAreCheckedAsTheLibraryChecksThem) {
    // 6 is 2 + 4, so Y and Z. For a mask out of range checked throws, where from_mask returns an
    // empty result.
    EXPECT_EQ(Axes::checked(6), Axis::Y | Axis::Z);
    try {
        (void)Axes::checked(1024);
        ADD_FAILURE() << "no exception";
    } catch (const kyn::Error& error) {
        EXPECT_EQ(error.result(), Result::InvalidAxis);
    }
}

}  // namespace
