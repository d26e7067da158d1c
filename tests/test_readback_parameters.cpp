// Velocity and acceleration readback on the virtual card: one query each
// with its pause, the single-value parse that leaves the caller's value alone
// when no number comes, and the ten-value parse that starts from zeros, takes
// any one character as a separator and writes only the slots of the mask.
#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "support/sim_fixture.h"

namespace {

using kyntest::Steps;
using Strings = std::vector<std::string>;

constexpr int32_t kUntouched = 0x5A5A5A5A;
constexpr int32_t kU = kUntouched;  // a slot the call must not write
constexpr int kAxes = KYN_AXIS_COUNT;

using Values = std::array<int32_t, 11>;  // one slot past the ten, never written

Values Untouched() {
    Values values;
    values.fill(kUntouched);
    return values;
}

class Parameters : public kyntest::SimCard {
protected:
    static void QueueBytes(const std::string& bytes) {
        ASSERT_NE(KynSimQueueReply(kCard, bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
    }
};

std::string Query(const std::string& text) { return "query \"" + text + "\""; }

using AxisReader = KynResultCode(KYN_CALL*)(KynHandle, int32_t, int32_t*);
using MaskReader = KynResultCode(KYN_CALL*)(KynHandle, uint32_t, int32_t*);

struct AxisForm {
    const char* name;
    AxisReader read;
    const char* mnemonic;  // the query is "A" + letter + mnemonic
};
const AxisForm kAxisForms[] = {
    {"GetKynAxisVelocity", GetKynAxisVelocity, "RV"},
    {"GetKynAxisAcceleration", GetKynAxisAcceleration, "RC"},
};

struct MaskForm {
    const char* name;
    MaskReader read;
    const char* query;
};
const MaskForm kMaskForms[] = {
    {"GetSelectedKynVelocities", GetSelectedKynVelocities, "AMRV"},
    {"GetSelectedKynAccelerations", GetSelectedKynAccelerations, "AMRC"},
};

// ---- single-axis forms ----------------------------------------------------

TEST_F(Parameters, AxisFormsQueryTheirAxisAfterThePause) {
    const char kLetters[] = "XYZTUVRSWK";
    for (const AxisForm& form : kAxisForms) {
        for (int i = 0; i < kAxes; ++i) {
            const std::string query = std::string("A") + kLetters[i] + form.mnemonic;
            SCOPED_TRACE(form.name + std::string(" ") + query);
            KynSimTraceClear();
            QueueReply("25000");
            int32_t value = kUntouched;
            EXPECT_EQ(form.read(handle, 1 << i, &value), KynSuccess);
            EXPECT_EQ(value, 25000);
            EXPECT_EQ(Steps(), (Strings{"pause 5", Query(query)}));
            const auto queries = kyntest::Requests(KYN_IOCTL_SEND_QUERY);
            ASSERT_EQ(queries.size(), 1u);
            EXPECT_EQ(queries[0].input.size(), 5u);
        }
    }
}

TEST_F(Parameters, AxisFormsReadOneLeadingNumberOrLeaveTheValue) {
    struct Case {
        const char* reply;
        int32_t value;
    };
    const Case cases[] = {
        {"25000", 25000},
        {"   42", 42},
        {"\t\r\n 7", 7},
        {"-17", -17},
        {"+8", 8},
        {"0", 0},
        {"12,13", 12},
        {"99 rpm", 99},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        // No number at the start: the caller's value stays, and the call
        // still succeeds.
        {"abc", kU},
        {"v=5", kU},
        {"-", kU},
        {" ,5", kU},
        {"   ", kU},
    };
    for (const AxisForm& form : kAxisForms) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(form.name) + " reply \"" + c.reply + "\"");
            QueueReply(c.reply);
            int32_t value = kUntouched;
            EXPECT_EQ(form.read(handle, KYN_AXIS_Y, &value), KynSuccess);
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST_F(Parameters, AxisFormsRefuseAnythingButOneAxisBitBeforeThePause) {
    const int32_t bad_axes[] = {0, 3, 1024, -1, INT32_MIN, 0x202};
    for (const AxisForm& form : kAxisForms) {
        for (const int32_t axis : bad_axes) {
            SCOPED_TRACE(std::string(form.name) + " axis " + std::to_string(axis));
            KynSimTraceClear();
            int32_t value = kUntouched;
            EXPECT_EQ(form.read(handle, axis, &value), KynInvalidAxis);
            EXPECT_EQ(value, kUntouched);
            EXPECT_EQ(Steps(), Strings{});
        }
    }
}

TEST_F(Parameters, EmptyReplyReturnsNoReplyAndWritesNothing) {
    for (const bool fail_request : {false, true}) {
        SCOPED_TRACE(fail_request ? "failed request" : "empty reply");
        for (const AxisForm& form : kAxisForms) {
            SCOPED_TRACE(form.name);
            if (fail_request) {
                QueueReply("5");
                ASSERT_NE(KynSimFailRequests(kCard, KYN_IOCTL_SEND_QUERY, 1), 0);
            }
            int32_t value = kUntouched;
            EXPECT_EQ(form.read(handle, KYN_AXIS_X, &value), KynNoReply);
            EXPECT_EQ(value, kUntouched);
            KynSimClearReplies(kCard);
        }
        for (const MaskForm& form : kMaskForms) {
            SCOPED_TRACE(form.name);
            if (fail_request) {
                QueueReply("1,2,3,4,5,6,7,8,9,10");
                ASSERT_NE(KynSimFailRequests(kCard, KYN_IOCTL_SEND_QUERY, 1), 0);
            }
            Values values = Untouched();
            EXPECT_EQ(form.read(handle, 1023, values.data()), KynNoReply);
            EXPECT_EQ(values, Untouched());
            KynSimClearReplies(kCard);
        }
    }
}

// A short reply whose terminator the driver left out, after a longer one:
// only what the driver wrote is read, not the digits of the earlier reply
// still lying in the stack where the reply area was.
TEST_F(Parameters, AxisFormsReadOnlyWhatTheDriverWrote) {
    for (const AxisForm& form : kAxisForms) {
        SCOPED_TRACE(form.name);
        // Both queued first, so that nothing runs between the two calls to
        // overwrite the stack they share.
        QueueReply("987654");
        QueueBytes("12");
        int32_t full = kUntouched;
        int32_t short_value = kUntouched;
        const KynResultCode full_result = form.read(handle, KYN_AXIS_Z, &full);
        const KynResultCode short_result = form.read(handle, KYN_AXIS_Z, &short_value);
        ASSERT_EQ(full_result, KynSuccess);
        ASSERT_EQ(full, 987654);
        EXPECT_EQ(short_result, KynSuccess);
        EXPECT_EQ(short_value, 12);
    }
}

// ---- mask forms -----------------------------------------------------------

TEST_F(Parameters, MaskFormsSendOneAllAxesQueryWhateverTheMask) {
    for (const MaskForm& form : kMaskForms) {
        for (const uint32_t mask : {1u, 513u, 1023u}) {
            SCOPED_TRACE(std::string(form.name) + " mask " + std::to_string(mask));
            KynSimTraceClear();
            QueueReply("1,2,3,4,5,6,7,8,9,10");
            Values values = Untouched();
            EXPECT_EQ(form.read(handle, mask, values.data()), KynSuccess);
            EXPECT_EQ(Steps(), (Strings{"pause 5", Query(form.query)}));
            const auto queries = kyntest::Requests(KYN_IOCTL_SEND_QUERY);
            ASSERT_EQ(queries.size(), 1u);
            EXPECT_EQ(queries[0].input.size(), 5u);
        }
    }
}

TEST_F(Parameters, MaskFormsParseTenValuesAndWriteOnlyTheirSlots) {
    struct Case {
        const char* what;
        uint32_t mask;
        const char* reply;
        Values values;
    };
    const Case cases[] = {
        {"X and K", 513, "1,2,3,4,5,6,7,8,9,10", {1, kU, kU, kU, kU, kU, kU, kU, kU, 10, kU}},
        {"all", 1023, "1,2,3,4,5,6,7,8,9,10", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, kU}},
        {"every other", 0x2AA, "1,2,3,4,5,6,7,8,9,10", {kU, 2, kU, 4, kU, 6, kU, 8, kU, 10, kU}},
        // Missing numbers read as 0 in the selected slots.
        {"three numbers", 1023, "1,2,3", {1, 2, 3, 0, 0, 0, 0, 0, 0, 0, kU}},
        {"three numbers, K", 512, "1,2,3", {kU, kU, kU, kU, kU, kU, kU, kU, kU, 0, kU}},
        {"no number", 1023, "none", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kU}},
        // The blank is the separator, then the comma fails as a number.
        {"blank before the comma",
         1023,
         "1 ,2,3,4,5,6,7,8,9,10",
         {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, kU}},
        // Any one character separates, a blank or a semicolon too.
        {"blanks", 1023, "1 2 3 4 5 6 7 8 9 10", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, kU}},
        {"semicolons", 1023, "1;2;3;4;5;6;7;8;9;10", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, kU}},
        {"mixed", 1023, "1a2/3:4x5,6--7 8;9|10", {1, 2, 3, 4, 5, 6, -7, 8, 9, 10, kU}},
        // White space before a number is skipped, after the separator too.
        {"blanks after commas",
         1023,
         " -1, -2,  3,4,5,6,7,8,9,\t10",
         {-1, -2, 3, 4, 5, 6, 7, 8, 9, 10, kU}},
        // Two separators in a row: the second fails as a number.
        {"empty field", 1023, "1,,3,4,5,6,7,8,9,10", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, kU}},
        {"eleven numbers", 1023, "1,2,3,4,5,6,7,8,9,10,11", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, kU}},
        {"extremes",
         1023,
         "2147483647,-2147483648,0,0,0,0,0,0,0,-1",
         {INT32_MAX, INT32_MIN, 0, 0, 0, 0, 0, 0, 0, -1, kU}},
    };
    for (const MaskForm& form : kMaskForms) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(form.name) + " " + c.what);
            QueueReply(c.reply);
            Values values = Untouched();
            EXPECT_EQ(form.read(handle, c.mask, values.data()), KynSuccess);
            EXPECT_EQ(values, c.values);
        }
    }
}

// The temporaries start at 0 on every call: a short reply after a full one
// does not bring back the full one's numbers.
TEST_F(Parameters, MaskFormsStartEveryParseFromZeros) {
    for (const MaskForm& form : kMaskForms) {
        SCOPED_TRACE(form.name);
        QueueReply("11,12,13,14,15,16,17,18,19,20");
        Values values = Untouched();
        ASSERT_EQ(form.read(handle, 1023, values.data()), KynSuccess);
        ASSERT_EQ(values[9], 20);
        QueueReply("1,2");
        values = Untouched();
        EXPECT_EQ(form.read(handle, 1023, values.data()), KynSuccess);
        EXPECT_EQ(values, (Values{1, 2, 0, 0, 0, 0, 0, 0, 0, 0, kU}));
    }
}

// A reply filling all 128 bytes without a terminator: the last number ends at
// the area's last byte and is read as it stands, nothing past the area.
TEST_F(Parameters, MaskFormsReadAnUnterminatedFullReplyWithinItsArea) {
    std::string reply;
    for (int i = 1; i <= kAxes; ++i) {
        std::string field = std::to_string(i * 100);
        const size_t width = i < kAxes ? 12 : 128 - reply.size();
        reply += std::string(width - field.size(), ' ') + field;
        if (i < kAxes) reply += ',';
    }
    ASSERT_EQ(reply.size(), 128u);
    for (const MaskForm& form : kMaskForms) {
        SCOPED_TRACE(form.name);
        QueueBytes(reply);
        Values values = Untouched();
        EXPECT_EQ(form.read(handle, 1023, values.data()), KynSuccess);
        EXPECT_EQ(values, (Values{100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, kU}));
    }
}

TEST_F(Parameters, MaskFormsRefuseMasksOutsideOneTo1023BeforeThePause) {
    const uint32_t bad_masks[] = {0, 1024, 1025, 0x80000000u, 0xFFFFFFFFu};
    for (const MaskForm& form : kMaskForms) {
        for (const uint32_t mask : bad_masks) {
            SCOPED_TRACE(std::string(form.name) + " mask " + kyntest::Hex(mask));
            KynSimTraceClear();
            Values values = Untouched();
            EXPECT_EQ(form.read(handle, mask, values.data()), KynInvalidAxis);
            EXPECT_EQ(values, Untouched());
            EXPECT_EQ(Steps(), Strings{});
        }
    }
}

}  // namespace
