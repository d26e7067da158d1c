// The driver's flag words on the virtual card: the whole-word readers under
// both their names, the clear calls and their mask test, and the per-axis
// flag tests. Each is one request and no pause; none judges its request.
#include <climits>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/sim_fixture.h"

namespace {

using kyntest::Steps;
using Strings = std::vector<std::string>;

// Preset into each output before a call, so a stored 0 or 1 shows up as a store and an output left
// alone still holds this pattern.
constexpr uint32_t kUntouched = 0x5A5A5A5Au;

// Every flag word set to something else than the one under test, so reading
// the wrong word shows.
constexpr uint32_t kOtherWords = 0xFFFFFFFFu;

// SetOnly fills these words and the clear test checks them for side effects, so a flag word left
// out of this list would be neither disturbed nor watched.
const KynSimFlagWord kAllWords[] = {KYN_SIM_CONTROLLER_FLAGS, KYN_SIM_DONE_FLAGS,
                                    KYN_SIM_LIMIT_FLAGS, KYN_SIM_SLIP_FLAGS};

// Fixture for the flag tests. SetOnly puts the card in a known state with an empty trace, and
// FailSecondRequestOf arranges a good read followed by a refused one.
class FlagWords : public kyntest::SimCard {
protected:
    // The fill has to come before the word under test is set, since the loop overwrites that word
    // too. The trace is cleared last, so Steps() afterwards holds just what the calls under test
    // did. A value equal to kOtherWords cannot reveal a read of the wrong word; the other values
    // in the tables do that.
    static void SetOnly(KynSimFlagWord which, uint32_t value) {
        for (const KynSimFlagWord w : kAllWords) SetFlags(w, kOtherWords);
        SetFlags(which, value);
        KynSimTraceClear();
    }
    // The second request of code from now on fails, so that two calls can
    // run back to back with nothing between them to overwrite the stack.
    void FailSecondRequestOf(uint32_t code) {
        // The hook runs after this function has returned, so the count lives on the heap and is
        // owned by the lambda. Each call of this function starts a new count at 0.
        auto seen = std::make_shared<int>(0);
        OnRequest([code, seen](const KynSimRequest& request) {
            // Requests with another code are not counted, because the code is compared before the
            // increment. The refusal is armed for one request from inside the hook and hits the
            // request being handled; a third one has count 3 and passes again.
            if (request.code == code && ++*seen == 2) KynSimFailRequests(request.card, code, 1);
        });
    }
};

// ---- whole-word readers ---------------------------------------------------

// The result as a plain number, so the limit reader (which returns the word)
// and the others (which return a result code) share one table.
using WordReader = uint32_t (*)(KynHandle, uint32_t*);

struct WordReaderCase {
    const char* name;
    WordReader read;
    KynSimFlagWord word;
    uint32_t code;
    const char* step;
    // True where the call's result is the flag word; false where the result is a code, expected to
    // be 0.
    bool returns_word;
};

// Both names of a reader carry the same word, request code and trace step, so they are held to the
// same behaviour. The lambdas capture nothing, which lets them convert to the plain function
// pointer in WordReader.
const WordReaderCase kWordReaders[] = {
    {"GetAllKynDoneFlags",
     [](KynHandle h, uint32_t* f) { return static_cast<uint32_t>(GetAllKynDoneFlags(h, f)); },
     KYN_SIM_DONE_FLAGS, KYN_IOCTL_GET_DONE_FLAGS, "read-done", false},
    {"GetDoneFlags",
     [](KynHandle h, uint32_t* f) { return static_cast<uint32_t>(GetDoneFlags(h, f)); },
     KYN_SIM_DONE_FLAGS, KYN_IOCTL_GET_DONE_FLAGS, "read-done", false},
    {"GetAllKynLimitFlags", [](KynHandle h, uint32_t* f) { return GetAllKynLimitFlags(h, f); },
     KYN_SIM_LIMIT_FLAGS, KYN_IOCTL_GET_LIMIT_FLAGS, "read-limit", true},
    {"GetLimitFlags", [](KynHandle h, uint32_t* f) { return GetLimitFlags(h, f); },
     KYN_SIM_LIMIT_FLAGS, KYN_IOCTL_GET_LIMIT_FLAGS, "read-limit", true},
    {"GetAllKynSlipFlags",
     [](KynHandle h, uint32_t* f) { return static_cast<uint32_t>(GetAllKynSlipFlags(h, f)); },
     KYN_SIM_SLIP_FLAGS, KYN_IOCTL_GET_SLIP_FLAGS, "read-slip", false},
    {"GetSlipFlags",
     [](KynHandle h, uint32_t* f) { return static_cast<uint32_t>(GetSlipFlags(h, f)); },
     KYN_SIM_SLIP_FLAGS, KYN_IOCTL_GET_SLIP_FLAGS, "read-slip", false},
    {"GetKynControllerFlags",
     [](KynHandle h, uint32_t* f) { return static_cast<uint32_t>(GetKynControllerFlags(h, f)); },
     KYN_SIM_CONTROLLER_FLAGS, KYN_IOCTL_GET_CONTROLLER_FLAGS, "read-controller", false},
    {"GetStatusFlags",
     [](KynHandle h, uint32_t* f) { return static_cast<uint32_t>(GetStatusFlags(h, f)); },
     KYN_SIM_CONTROLLER_FLAGS, KYN_IOCTL_GET_CONTROLLER_FLAGS, "read-controller", false},
};

TEST_F(FlagWords, WholeWordReadersStoreTheWordAndOnlyTheLimitReaderReturnsIt) {
    // 5 is X and Z; the controller word's high bits are passed through too.
    const uint32_t words[] = {0, 5, 0x3FF, 0x80000400u, 0xFFFFFFFFu};
    for (const WordReaderCase& reader : kWordReaders) {
        for (const uint32_t value : words) {
            SCOPED_TRACE(std::string(reader.name) + " word " + kyntest::Hex(value));
            SetOnly(reader.word, value);
            uint32_t flags = kUntouched;
            // With word 5, the limit readers return 5 and the others return 0, while all of them
            // store 5.
            EXPECT_EQ(reader.read(handle, &flags), reader.returns_word ? value : 0u);
            EXPECT_EQ(flags, value);
            EXPECT_EQ(Steps(), Strings{reader.step});
        }
    }
}

// The word is cleared before the request, so a refused request reads as 0:
// stored as 0, and the limit reader returns that 0. A successful read just
// before leaves the word on the stack where an uncleared read would find it.
TEST_F(FlagWords, WholeWordReadersReadZeroWhenTheRequestFails) {
    for (const WordReaderCase& reader : kWordReaders) {
        SCOPED_TRACE(reader.name);
        SetOnly(reader.word, 0x3FF);
        FailSecondRequestOf(reader.code);
        uint32_t before = kUntouched;
        uint32_t failed = kUntouched;
        // Nothing may come between these two reads, not even an assertion: another call could
        // overwrite the stack and hide a word that was never cleared. The checks therefore wait
        // until both are done.
        reader.read(handle, &before);
        const uint32_t failed_result = reader.read(handle, &failed);
        // If the first read had not delivered the word, a 0 from the second would prove nothing,
        // so the test stops here.
        ASSERT_EQ(before, 0x3FFu);
        EXPECT_EQ(failed_result, 0u);
        EXPECT_EQ(failed, 0u);
        // The refused request is traced like the good one, hence two equal steps with no pause
        // between them.
        EXPECT_EQ(Steps(), Strings(2, reader.step));
    }
}

// ---- clear calls ----------------------------------------------------------

using ClearCall = KynResultCode(KYN_CALL*)(KynHandle, uint32_t);

struct ClearCase {
    const char* name;
    ClearCall clear;
    KynSimFlagWord word;
    const char* step;  // followed by the mask
    // False for the controller word, whose clear calls accept every mask in the table, 0 included.
    bool tests_mask;
};

// The order matters: the failing-request test pairs these rows by index with its own list of
// request codes.
const ClearCase kClears[] = {
    {"ClrKynDoneFlags", ClrKynDoneFlags, KYN_SIM_DONE_FLAGS, "clear-done ", true},
    {"ClrDoneFlags", ClrDoneFlags, KYN_SIM_DONE_FLAGS, "clear-done ", true},
    {"ClrKynLimitFlags", ClrKynLimitFlags, KYN_SIM_LIMIT_FLAGS, "clear-limit ", true},
    {"ClrLimitFlags", ClrLimitFlags, KYN_SIM_LIMIT_FLAGS, "clear-limit ", true},
    {"ClrKynSlipFlags", ClrKynSlipFlags, KYN_SIM_SLIP_FLAGS, "clear-slip ", true},
    {"ClrSlipFlags", ClrSlipFlags, KYN_SIM_SLIP_FLAGS, "clear-slip ", true},
    {"ClrKynControllerFlags", ClrKynControllerFlags, KYN_SIM_CONTROLLER_FLAGS, "clear-controller ",
     false},
    {"ClrStatusFlags", ClrStatusFlags, KYN_SIM_CONTROLLER_FLAGS, "clear-controller ", false},
};

TEST_F(FlagWords, ClearCallsTestBitsTenToFifteenOnlyAndPassTheMaskUnchanged) {
    struct Mask {
        uint32_t mask;
        bool axis_clear_refuses;
    };
    // An axis clear refuses a mask of 0 or one with a bit in 0xFC00, even beside a valid bit, as
    // in 0x0401. The zero test covers all 32 bits: 0x10000 has no axis bit but is accepted.
    const Mask masks[] = {
        {0, true},
        {0x0400, true},  // bit 10
        {0x8000, true},  // bit 15
        {0xFC00, true},
        {0x0401, true},
        {1, false},
        {5, false},
        {1023, false},
        // Bits 16 to 31 are not tested and reach the driver as they are.
        {0x10000, false},
        {0x10001, false},
        {0xFFFF03FFu, false},
        {0x80000000u, false},
    };
    for (const ClearCase& c : kClears) {
        for (const Mask& m : masks) {
            SCOPED_TRACE(std::string(c.name) + " mask " + kyntest::Hex(m.mask));
            SetOnly(c.word, 0xFFFFFFFFu);
            const bool refused = c.tests_mask && m.axis_clear_refuses;
            EXPECT_EQ(c.clear(handle, m.mask), refused ? KynInvalidAxis : KynSuccess);
            if (refused) {
                EXPECT_EQ(Steps(), Strings{});
                EXPECT_EQ(Flags(c.word), 0xFFFFFFFFu);
            } else {
                EXPECT_EQ(Steps(), Strings{c.step + kyntest::Hex(m.mask)});
                // The word started as all ones, so exactly the mask's bits must be gone: mask 5
                // leaves 0xFFFFFFFA. Mask 0, which just the controller clears send, changes
                // nothing.
                EXPECT_EQ(Flags(c.word), ~m.mask);
            }
            // The other words are left alone.
            for (const KynSimFlagWord w : kAllWords) {
                if (w == c.word) continue;
                EXPECT_EQ(Flags(w), kOtherWords);
            }
        }
    }
}

TEST_F(FlagWords, ClearCallsReturnSuccessWhenTheRequestFails) {
    const uint32_t codes[] = {KYN_IOCTL_CLEAR_DONE_FLAGS,       KYN_IOCTL_CLEAR_DONE_FLAGS,
                              KYN_IOCTL_CLEAR_LIMIT_FLAGS,      KYN_IOCTL_CLEAR_LIMIT_FLAGS,
                              KYN_IOCTL_CLEAR_SLIP_FLAGS,       KYN_IOCTL_CLEAR_SLIP_FLAGS,
                              KYN_IOCTL_CLEAR_CONTROLLER_FLAGS, KYN_IOCTL_CLEAR_CONTROLLER_FLAGS};
    // This catches a row added to one list alone, but not a change of order; the codes must follow
    // the rows of kClears.
    static_assert(std::size(codes) == std::size(kClears));
    for (size_t i = 0; i < std::size(kClears); ++i) {
        const ClearCase& c = kClears[i];
        SCOPED_TRACE(c.name);
        SetOnly(c.word, 0x3FF);
        ASSERT_NE(KynSimFailRequests(kCard, codes[i], 1), 0);
        // Mask 3 passes the mask test, so the request is really sent. Had it been accepted, 0x3FF
        // would have become 0x3FC. The caller gets success either way and cannot learn of the
        // refusal from the result.
        EXPECT_EQ(c.clear(handle, 3), KynSuccess);
        EXPECT_EQ(Steps(), Strings{c.step + kyntest::Hex(3)});
        EXPECT_EQ(Flags(c.word), 0x3FFu);  // the refused request cleared nothing
    }
}

// ---- per-axis flag tests --------------------------------------------------

using AxisFlagTest = KynResultCode(KYN_CALL*)(KynHandle, int32_t, int32_t*);

struct AxisFlagCase {
    const char* name;
    AxisFlagTest test;
    KynSimFlagWord word;
    uint32_t code;
    const char* step;
};

const AxisFlagCase kAxisFlagTests[] = {
    {"GetKynAxisDoneFlag", GetKynAxisDoneFlag, KYN_SIM_DONE_FLAGS, KYN_IOCTL_GET_DONE_FLAGS,
     "read-done"},
    {"GetKynAxisLimitFlag", GetKynAxisLimitFlag, KYN_SIM_LIMIT_FLAGS, KYN_IOCTL_GET_LIMIT_FLAGS,
     "read-limit"},
    {"GetKynAxisSlipFlag", GetKynAxisSlipFlag, KYN_SIM_SLIP_FLAGS, KYN_IOCTL_GET_SLIP_FLAGS,
     "read-slip"},
};

TEST_F(FlagWords, AxisFlagTestsGiveOneWhenTheAxisBitIsSet) {
    struct Case {
        int32_t axis;
        uint32_t word;
        int32_t flag;
    };
    // The flag is 1 and not the masked bit: axis T with word 0x0008 gives 1, not 8. The words
    // 0xFFFFFFF7 and 0xFFFFFDFF have every bit set except the axis's own, so a test of the wrong
    // bit would give 1.
    const Case cases[] = {
        {KYN_AXIS_T, 0x0008, 1},      {KYN_AXIS_T, 0x03FF, 1}, {KYN_AXIS_T, 0x0007, 0},
        {KYN_AXIS_T, 0xFFFFFFF7u, 0}, {KYN_AXIS_X, 0x0001, 1}, {KYN_AXIS_X, 0x0000, 0},
        {KYN_AXIS_W, 0x0100, 1},      {KYN_AXIS_K, 0x0200, 1}, {KYN_AXIS_K, 0xFFFFFDFFu, 0},
    };
    for (const AxisFlagCase& t : kAxisFlagTests) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(t.name) + " axis " + std::to_string(c.axis) + " word " +
                         kyntest::Hex(c.word));
            SetOnly(t.word, c.word);
            int32_t flag = static_cast<int32_t>(kUntouched);
            EXPECT_EQ(t.test(handle, c.axis, &flag), KynSuccess);
            EXPECT_EQ(flag, c.flag);
            EXPECT_EQ(Steps(), Strings{t.step});
        }
    }
}

TEST_F(FlagWords, AxisFlagTestsRefuseAnythingButOneAxisBit) {
    // 3 and 0x300 are two axes at once, and -1 has all bits set. 1024 and INT32_MIN are single
    // bits, but outside the ten axis bits.
    const int32_t bad_axes[] = {0, 3, 1024, -1, INT32_MIN, 0x300};
    for (const AxisFlagCase& t : kAxisFlagTests) {
        for (const int32_t axis : bad_axes) {
            SCOPED_TRACE(std::string(t.name) + " axis " + std::to_string(axis));
            // With all bits set, a call that went ahead would find a flag to report, so the
            // untouched output shows that the axis was refused first.
            SetOnly(t.word, 0xFFFFFFFFu);
            int32_t flag = static_cast<int32_t>(kUntouched);
            EXPECT_EQ(t.test(handle, axis, &flag), KynInvalidAxis);
            EXPECT_EQ(flag, static_cast<int32_t>(kUntouched));
            EXPECT_EQ(Steps(), Strings{});
        }
    }
}

TEST_F(FlagWords, AxisFlagTestsReadZeroWhenTheRequestFails) {
    for (const AxisFlagCase& t : kAxisFlagTests) {
        SCOPED_TRACE(t.name);
        SetOnly(t.word, 0x3FF);
        FailSecondRequestOf(t.code);
        // The two presets differ on purpose: starting from 0, the 1 must come from the good read,
        // and starting from the pattern, the 0 must have been stored by the refused one.
        int32_t before = 0;
        int32_t failed = static_cast<int32_t>(kUntouched);
        const KynResultCode before_result = t.test(handle, KYN_AXIS_Y, &before);
        const KynResultCode failed_result = t.test(handle, KYN_AXIS_Y, &failed);
        ASSERT_EQ(before_result, KynSuccess);
        ASSERT_EQ(before, 1);
        // A refused request looks just like a clear flag to the caller: success, with 0 stored.
        EXPECT_EQ(failed_result, KynSuccess);
        EXPECT_EQ(failed, 0);
        EXPECT_EQ(Steps(), Strings(2, t.step));
    }
}

}  // namespace
