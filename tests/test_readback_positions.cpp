// Position readback on the virtual card: one driver request per call and no
// pause, the right word of the block in the right slot, the mask forms
// touching only their slots, and nothing written when the block request fails.
#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "support/sim_fixture.h"

namespace {

using kyntest::Steps;
using Strings = std::vector<std::string>;

// A slot still holding this value after a call was not written. It equals none of the words in
// kBlock or kAbsolute, so a stored reading cannot pass for an untouched slot.
constexpr int32_t kUntouched = 0x5A5A5A5A;
constexpr int kAxes = KYN_AXIS_COUNT;

// Every word of the block different, and the extremes among them, so a wrong
// index, half or conversion shows. Word 19 (K encoder) is all ones.
constexpr std::array<int32_t, 20> kBlock = {
    1001,  -1002, 1003,  INT32_MAX, 1005, 1006, INT32_MIN, 1008, 1009, 1010,
    -2001, 2002,  -2003, 2004,      0,    2006, -2007,     2008, 2009, -1,
};
// The block holds ten motor words followed by ten encoder words, both in axis order. Axis index 9
// therefore gives Motor(9) from word 9, which is 1010, and Encoder(9) from word 19, which is -1.
constexpr int32_t Motor(int i) { return kBlock[static_cast<size_t>(i)]; }
constexpr int32_t Encoder(int i) { return kBlock[10 + static_cast<size_t>(i)]; }

// Ten absolute-encoder words, word 6 (R) all ones.
constexpr std::array<uint32_t, 10> kAbsolute = {
    7, 0x80000000u, 12345, 0x7FFFFFFFu, 99, 100000, 0xFFFFFFFFu, 8, 9, 0xFFFFFFFEu,
};
// The readers hand out signed values, so the unsigned register words are expected with the same
// bits: 0xFFFFFFFE as -2 and 0x80000000 as INT32_MIN.
constexpr int32_t Absolute(int i) {
    return static_cast<int32_t>(kAbsolute[static_cast<size_t>(i)]);
}

const Strings kReadPositions = {"read-positions"};
// One request covers all ten words, and the single-axis reader is expected to make the same
// request as the all-axes one.
const Strings kReadAbsolute = {"read-registers 13600 10"};

using AxisReader = KynResultCode(KYN_CALL*)(KynHandle, int32_t, int32_t*);
using MaskReader = KynResultCode(KYN_CALL*)(KynHandle, uint32_t, int32_t*);
using AllReader = KynResultCode(KYN_CALL*)(KynHandle, int32_t*);

// steps is a reference, so each row must name a list that lives as long as the table, as the two
// constants above do.
struct AxisCase {
    const char* name;
    AxisReader read;
    int32_t (*expected)(int index);
    const Strings& steps;
};
const AxisCase kAxisReaders[] = {
    {"GetKynAxisMotorPosition", GetKynAxisMotorPosition, Motor, kReadPositions},
    {"GetKynAxisEncoderPosition", GetKynAxisEncoderPosition, Encoder, kReadPositions},
    {"GetKynAxisAbsoluteEncoderPosition", GetKynAxisAbsoluteEncoderPosition, Absolute,
     kReadAbsolute},
};

class Positions : public kyntest::SimCard {
protected:
    // The base class goes first, then the card is loaded with both data sets. The trace is cleared
    // last so that Steps() lists only what the test body caused; the tests that never clear the
    // trace themselves depend on this.
    void SetUp() override {
        kyntest::SimCard::SetUp();
        ASSERT_NE(KynSimSetPositionBlock(kCard, kBlock.data()), 0);
        ASSERT_NE(
            KynSimWriteMemory(kCard, KYN_REG_ABS_ENCODERS, kAbsolute.data(), sizeof kAbsolute), 0);
        KynSimTraceClear();
    }
    // The failure stays armed for every later block request, so a test calls this once before
    // looping over several readers. ASSERT_NE needs a function returning void.
    static void FailPositions() {
        ASSERT_NE(KynSimFailRequests(kCard, KYN_IOCTL_READ_POSITIONS, KYN_SIM_ALWAYS), 0);
    }
};

// Twenty slots, twice what a ten-axis reader may fill: one that copied the whole block would show
// up in the upper half and still stay inside the array.
std::array<int32_t, 20> Untouched() {
    std::array<int32_t, 20> values;
    values.fill(kUntouched);
    return values;
}

TEST_F(Positions, PerAxisReadersStoreTheirAxisWordFromOneRequestWithoutPause) {
    for (const AxisCase& reader : kAxisReaders) {
        for (int i = 0; i < kAxes; ++i) {
            SCOPED_TRACE(std::string(reader.name) + " axis index " + std::to_string(i));
            KynSimTraceClear();
            int32_t position = kUntouched;
            // The axis argument is a bit, not an index: i = 9 passes 512.
            EXPECT_EQ(reader.read(handle, 1 << i, &position), KynSuccess);
            EXPECT_EQ(position, reader.expected(i));
            // The whole list is compared, so a pause or a second request would appear as an extra
            // entry and fail here.
            EXPECT_EQ(Steps(), reader.steps);
        }
    }
}

TEST_F(Positions, PerAxisReadersRefuseAnythingButOneAxisBit) {
    // Three kinds of bad value: no bit at all, several bits (3, 6, 0x201), and bits past the tenth
    // axis. 1024, 2048 and INT32_MIN each have exactly one bit set, so a test for a single bit is
    // not enough without a range check.
    const int32_t bad_axes[] = {0, 3, 6, 1024, 2048, -1, -512, INT32_MIN, INT32_MAX, 0x201};
    for (const AxisCase& reader : kAxisReaders) {
        for (const int32_t axis : bad_axes) {
            SCOPED_TRACE(std::string(reader.name) + " axis " + std::to_string(axis));
            KynSimTraceClear();
            int32_t position = kUntouched;
            EXPECT_EQ(reader.read(handle, axis, &position), KynInvalidAxis);
            EXPECT_EQ(position, kUntouched);
            EXPECT_EQ(Steps(), Strings{});
        }
    }
}

TEST_F(Positions, MaskFormsWriteOnlyTheSlotsOfTheirMask) {
    struct Reader {
        const char* name;
        MaskReader read;
        int32_t (*expected)(int index);
    };
    const Reader readers[] = {
        {"GetSelectedKynMotorPositions", GetSelectedKynMotorPositions, Motor},
        {"GetSelectedKynEncoderPositions", GetSelectedKynEncoderPositions, Encoder},
    };
    // 0x2AA and 0x155 are complements within the ten bits, so between them each slot is seen both
    // selected and left alone.
    const uint32_t masks[] = {1, 5, 512, 513, 0x2AA, 0x155, 1023};
    for (const Reader& reader : readers) {
        for (const uint32_t mask : masks) {
            SCOPED_TRACE(std::string(reader.name) + " mask " + kyntest::Hex(mask));
            KynSimTraceClear();
            std::array<int32_t, 20> values = Untouched();
            EXPECT_EQ(reader.read(handle, mask, values.data()), KynSuccess);
            for (int i = 0; i < kAxes; ++i) {
                // Values keep their axis slot and are not packed together: mask 512 fills slot 9
                // and leaves slot 0 untouched.
                const bool selected = ((mask >> i) & 1u) != 0;
                EXPECT_EQ(values[static_cast<size_t>(i)],
                          selected ? reader.expected(i) : kUntouched)
                    << "slot " << i;
            }
            // Nothing beyond the ten slots.
            for (size_t i = 10; i < values.size(); ++i) EXPECT_EQ(values[i], kUntouched);
            EXPECT_EQ(Steps(), kReadPositions);
        }
    }
}

TEST_F(Positions, MaskFormsRefuseMasksOutsideOneTo1023) {
    const MaskReader readers[] = {GetSelectedKynMotorPositions, GetSelectedKynEncoderPositions};
    // 1025 and 0x80000001 also contain the valid bit 0. The whole mask must be refused, not
    // trimmed to its valid part.
    const uint32_t bad_masks[] = {0, 1024, 1025, 0x80000001u, 0xFFFFFFFFu};
    for (const MaskReader read : readers) {
        for (const uint32_t mask : bad_masks) {
            SCOPED_TRACE("mask " + kyntest::Hex(mask));
            KynSimTraceClear();
            std::array<int32_t, 20> values = Untouched();
            EXPECT_EQ(read(handle, mask, values.data()), KynInvalidAxis);
            EXPECT_EQ(values, Untouched());
            EXPECT_EQ(Steps(), Strings{});
        }
    }
}

TEST_F(Positions, AllAxesFormsCopyTheirHalfOrTheAbsoluteWords) {
    struct Reader {
        const char* name;
        AllReader read;
        int32_t (*expected)(int index);
        const Strings& steps;
    };
    const Reader readers[] = {
        {"GetMotorPositions", GetMotorPositions, Motor, kReadPositions},
        {"GetEncoderPositions", GetEncoderPositions, Encoder, kReadPositions},
        {"GetAbsoluteEncoderPositions", GetAbsoluteEncoderPositions, Absolute, kReadAbsolute},
    };
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.name);
        KynSimTraceClear();
        std::array<int32_t, 20> values = Untouched();
        EXPECT_EQ(reader.read(handle, values.data()), KynSuccess);
        for (int i = 0; i < kAxes; ++i)
            EXPECT_EQ(values[static_cast<size_t>(i)], reader.expected(i)) << "slot " << i;
        // For the two block readers, a copy running past its half would show here.
        for (size_t i = 10; i < values.size(); ++i) EXPECT_EQ(values[i], kUntouched);
        EXPECT_EQ(Steps(), reader.steps);
    }
}

TEST_F(Positions, PositionDataInterleavesMotorAndEncoderOfOneReading) {
    // Ten pairs and one guard slot. Axis index 3, for example, lands in slots 6 and 7 as INT32_MAX
    // and 2004.
    std::array<int32_t, 21> pairs;
    pairs.fill(kUntouched);
    EXPECT_EQ(GetPositionData(handle, pairs.data()), KynSuccess);
    for (int i = 0; i < kAxes; ++i) {
        EXPECT_EQ(pairs[static_cast<size_t>(2 * i)], Motor(i)) << "axis index " << i;
        EXPECT_EQ(pairs[static_cast<size_t>(2 * i + 1)], Encoder(i)) << "axis index " << i;
    }
    EXPECT_EQ(pairs[19], -1);  // K's encoder
    EXPECT_EQ(pairs[20], kUntouched);
    EXPECT_EQ(Steps(), kReadPositions);
}

// A failed block request returns 1 and writes nothing, not even one slot of
// a mask call; the request was made exactly once and not retried.
TEST_F(Positions, FailedBlockRequestReturnsCommandFailedAndWritesNothing) {
    // Lambdas without captures convert to this plain pointer, which gives the axis, mask and
    // all-axes forms one signature with their axis or mask already filled in.
    struct Call {
        const char* name;
        KynResultCode (*call)(KynHandle, int32_t*);
    };
    // Only readers of the position block belong here; the absolute-encoder readers answer a failed
    // request differently and have their own test below.
    const Call calls[] = {
        {"GetKynAxisMotorPosition",
         [](KynHandle h, int32_t* v) { return GetKynAxisMotorPosition(h, KYN_AXIS_Y, v); }},
        {"GetKynAxisEncoderPosition",
         [](KynHandle h, int32_t* v) { return GetKynAxisEncoderPosition(h, KYN_AXIS_K, v); }},
        {"GetSelectedKynMotorPositions",
         [](KynHandle h, int32_t* v) { return GetSelectedKynMotorPositions(h, 1023, v); }},
        {"GetSelectedKynEncoderPositions",
         [](KynHandle h, int32_t* v) { return GetSelectedKynEncoderPositions(h, 5, v); }},
        {"GetMotorPositions", [](KynHandle h, int32_t* v) { return GetMotorPositions(h, v); }},
        {"GetEncoderPositions", [](KynHandle h, int32_t* v) { return GetEncoderPositions(h, v); }},
        {"GetPositionData", [](KynHandle h, int32_t* v) { return GetPositionData(h, v); }},
    };
    FailPositions();
    for (const Call& c : calls) {
        SCOPED_TRACE(c.name);
        KynSimTraceClear();
        std::array<int32_t, 20> values = Untouched();
        EXPECT_EQ(c.call(handle, values.data()), KynCommandFailed);
        EXPECT_EQ(values, Untouched());
        // The failed request is itself traced, so one entry means one attempt; a retry would add
        // another.
        EXPECT_EQ(Steps(), kReadPositions);
    }
}

// The absolute-encoder readers do not judge their request; their read area is
// cleared first, so a failed request reads as 0 on every axis. Each failed
// call runs straight after a successful one, which leaves the real words on
// the stack where a reader that skipped the clearing would find them again.
TEST_F(Positions, FailedAbsoluteRequestStillReturnsSuccessAndReadsZero) {
    // Every second register read fails.
    OnRequest([](const KynSimRequest& request) {
        // Arming the failure here hits the request being reported. Even indexes succeed and odd
        // ones fail, so the calls below must come in pairs, good then failed. An extra register
        // read between them would swap the roles.
        if (request.code == KYN_IOCTL_READ_REGISTERS && request.code_index % 2 == 1)
            KynSimFailRequests(request.card, KYN_IOCTL_READ_REGISTERS, 1);
    });

    std::array<int32_t, 20> good = Untouched();
    std::array<int32_t, 20> failed = Untouched();
    // Both results are kept and checked only after the second call, because an assertion in
    // between could overwrite the stack contents this test relies on.
    const KynResultCode good_result = GetAbsoluteEncoderPositions(handle, good.data());
    const KynResultCode failed_result = GetAbsoluteEncoderPositions(handle, failed.data());
    ASSERT_EQ(good_result, KynSuccess);
    // Confirms that the first call really read 7, a nonzero word; otherwise the zeros expected
    // from the second would prove nothing.
    ASSERT_EQ(good[0], Absolute(0));
    EXPECT_EQ(failed_result, KynSuccess);
    for (int i = 0; i < kAxes; ++i) EXPECT_EQ(failed[static_cast<size_t>(i)], 0) << "slot " << i;
    EXPECT_EQ(failed[10], kUntouched);

    for (int i = 0; i < kAxes; ++i) {
        // Both variables are set up before the first call, again so that the pair runs back to
        // back.
        int32_t good_position = kUntouched;
        int32_t failed_position = kUntouched;
        const KynResultCode first =
            GetKynAxisAbsoluteEncoderPosition(handle, 1 << i, &good_position);
        const KynResultCode second =
            GetKynAxisAbsoluteEncoderPosition(handle, 1 << i, &failed_position);
        EXPECT_EQ(first, KynSuccess);
        EXPECT_EQ(good_position, Absolute(i));
        EXPECT_EQ(second, KynSuccess);
        EXPECT_EQ(failed_position, 0) << "axis index " << i;
    }
    // The trace was not cleared during the test: 2 all-axes calls plus 2 calls for each of 10 axes
    // make 22 requests, the failed ones included.
    EXPECT_EQ(Steps(), Strings(22, kReadAbsolute[0]));
}

}  // namespace
