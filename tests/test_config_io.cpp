// General-purpose I/O bits and auxiliary outputs on the virtual card: the
// three readers (a query and one hexadecimal word from its reply), the word
// and bit writers, and the auxiliary outputs of one axis or of a set of axes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/sim_fixture.h"

namespace {

using kyntest::Steps;
using Strings = std::vector<std::string>;

constexpr uint32_t kUntouched = 0x5A5A5A5Au;

// ---- readers ----------------------------------------------------------------

// Every reader as (index, output); the whole-word readers ignore the index.
using Reader = KynResultCode (*)(KynHandle, int32_t index, uint32_t* out);

const Reader kConfigWord = [](KynHandle h, int32_t, uint32_t* out) {
    return GetKynIOBitConfig(h, out);
};
const Reader kAllBits = [](KynHandle h, int32_t, uint32_t* out) { return GetAllKynIOBits(h, out); };
const Reader kOneBit = [](KynHandle h, int32_t index, uint32_t* out) {
    int32_t level = static_cast<int32_t>(*out);
    const KynResultCode result = GetKynIOBit(h, index, &level);
    *out = static_cast<uint32_t>(level);
    return result;
};

struct ReadCase {
    const char* name;
    Reader read;
    int32_t index;
    const char* reply;  // nullptr: the card answers with an empty reply
    KynResultCode result;
    uint32_t stored;    // kUntouched where the output must stay as it was
    const char* query;  // the query sent; nullptr when no request may be made
};

class IoSettings : public kyntest::SimCard {
protected:
    void Expect(const ReadCase& c) {
        SCOPED_TRACE(std::string(c.name) + "(index " + std::to_string(c.index) + ") on reply \"" +
                     (c.reply != nullptr ? c.reply : "") + "\"");
        KynSimClearReplies(kCard);
        if (c.reply != nullptr) QueueReply(c.reply);
        KynSimTraceClear();
        uint32_t out = kUntouched;
        EXPECT_EQ(c.read(handle, c.index, &out), c.result);
        EXPECT_EQ(out, c.stored);
        if (c.query != nullptr)
            EXPECT_EQ(Steps(), (Strings{"pause 5", "query \"" + std::string(c.query) + "\""}));
        else
            EXPECT_EQ(Steps(), Strings{});
    }
};

TEST_F(IoSettings, ReadersTakeTheHexadecimalWordWhereTheirReplyHoldsIt) {
    const ReadCase kCases[] = {
        {"GetKynIOBit", kOneBit, 3, "8", KynSuccess, 1, "BX"},
        {"GetKynIOBit", kOneBit, 2, "8", KynSuccess, 0, "BX"},
        {"GetKynIOBit", kOneBit, 4, "10", KynSuccess, 1, "BX"},  // hexadecimal, not decimal
        {"GetKynIOBit", kOneBit, 15, "8000", KynSuccess, 1, "BX"},
        {"GetKynIOBit", kOneBit, 15, "7FFF", KynSuccess, 0, "BX"},
        {"GetKynIOBit", kOneBit, 0, "fffe", KynSuccess, 0, "BX"},
        {"GetKynIOBit", kOneBit, 1, " fffe", KynSuccess, 1, "BX"},
        // The low 16 bits, the number modulo 65536.
        {"GetAllKynIOBits", kAllBits, 0, "1A2B3", KynSuccess, 41651, "BX"},
        {"GetAllKynIOBits", kAllBits, 0, "FFFF", KynSuccess, 65535, "BX"},
        {"GetAllKynIOBits", kAllBits, 0, "10000", KynSuccess, 0, "BX"},
        {"GetAllKynIOBits", kAllBits, 0, "ab", KynSuccess, 0xAB, "BX"},
        // Read from the first character, which GetKynIOBitConfig passes over.
        {"GetAllKynIOBits", kAllBits, 0, "71F", KynSuccess, 0x71F, "BX"},
        {"GetKynIOBitConfig", kConfigWord, 0, "71F", KynSuccess, 31, "AXRB"},
        {"GetKynIOBitConfig", kConfigWord, 0, "x1F", KynSuccess, 31, "AXRB"},
        {"GetKynIOBitConfig", kConfigWord, 0, " 1f", KynSuccess, 31, "AXRB"},
        // All 32 bits of the configuration word.
        {"GetKynIOBitConfig", kConfigWord, 0, "=12345678", KynSuccess, 0x12345678u, "AXRB"},
        {"GetKynIOBitConfig", kConfigWord, 0, "=FFFFFFFF", KynSuccess, 0xFFFFFFFFu, "AXRB"},
    };
    for (const ReadCase& c : kCases) Expect(c);
}

// A non-empty reply is an answer even without a number where it is read: the
// call succeeds and stores 0.
TEST_F(IoSettings, AReplyWithoutANumberWhereItIsReadStoresZero) {
    const ReadCase kCases[] = {
        {"GetAllKynIOBits", kAllBits, 0, "ZZ", KynSuccess, 0, "BX"},
        {"GetAllKynIOBits", kAllBits, 0, "x1F", KynSuccess, 0, "BX"},
        {"GetKynIOBit", kOneBit, 0, "?1", KynSuccess, 0, "BX"},
        {"GetKynIOBitConfig", kConfigWord, 0, "7", KynSuccess, 0, "AXRB"},
        {"GetKynIOBitConfig", kConfigWord, 0, "1G", KynSuccess, 0, "AXRB"},
    };
    for (const ReadCase& c : kCases) Expect(c);
}

TEST_F(IoSettings, AnEmptyReplyGivesNoReplyAndLeavesTheOutputAlone) {
    const ReadCase kCases[] = {
        {"GetKynIOBitConfig", kConfigWord, 0, nullptr, KynNoReply, kUntouched, "AXRB"},
        {"GetAllKynIOBits", kAllBits, 0, nullptr, KynNoReply, kUntouched, "BX"},
        {"GetKynIOBit", kOneBit, 7, nullptr, KynNoReply, kUntouched, "BX"},
        {"GetAllKynIOBits", kAllBits, 0, "", KynNoReply, kUntouched, "BX"},
    };
    for (const ReadCase& c : kCases) Expect(c);

    // A refused query request writes nothing, which reads as an empty reply.
    ASSERT_NE(KynSimFailRequests(kCard, KYN_IOCTL_SEND_QUERY, KYN_SIM_ALWAYS), 0);
    Expect({"GetAllKynIOBits", kAllBits, 0, "FFFF", KynNoReply, kUntouched, "BX"});
}

TEST_F(IoSettings, ABitIndexOutsideZeroToFifteenMakesNoRequestAndNoPause) {
    const int32_t kBadIndices[] = {16, -1, INT32_MIN, INT32_MAX};
    for (const int32_t index : kBadIndices)
        Expect({"GetKynIOBit", kOneBit, index, "FFFF", KynInvalidBit, kUntouched, nullptr});
}

// The query goes with its terminator into a 128-byte reply area, and "AXRB"
// keeps its X: the export names no axis.
TEST_F(IoSettings, QueriesAreSentWithTheirTerminatorIntoAWholeReplyArea) {
    QueueReply("=1");
    QueueReply("1");
    uint32_t out = 0;
    ASSERT_EQ(GetKynIOBitConfig(handle, &out), KynSuccess);
    ASSERT_EQ(GetAllKynIOBits(handle, &out), KynSuccess);
    const std::vector<kyntest::Event> queries = kyntest::Requests(KYN_IOCTL_SEND_QUERY);
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries[0].input, (std::vector<uint8_t>{'A', 'X', 'R', 'B', 0}));
    EXPECT_EQ(queries[1].input, (std::vector<uint8_t>{'B', 'X', 0}));
    EXPECT_EQ(queries[0].output_length, uint32_t{KYN_REPLY_SIZE});
    EXPECT_EQ(queries[1].output_length, uint32_t{KYN_REPLY_SIZE});
}

// ---- writers ----------------------------------------------------------------

// Every writer as two integers after the handle; the word writers ignore the
// second and the set writer takes its first as the axis set.
using Writer = KynResultCode (*)(KynHandle, int32_t first, int32_t second);

const Writer kConfigureAll = [](KynHandle h, int32_t word, int32_t) {
    return ConfigureAllKynIOBits(h, word);
};
const Writer kSetAll = [](KynHandle h, int32_t word, int32_t) { return SetAllKynIOBits(h, word); };
const Writer kSetBit = [](KynHandle h, int32_t index, int32_t level) {
    return SetKynIOBit(h, index, level);
};
const Writer kAutoMode = [](KynHandle h, int32_t axis, int32_t on) {
    return EnableKynAxisAuxOutAutoMode(h, axis, on);
};
const Writer kSettleTime = [](KynHandle h, int32_t axis, int32_t time) {
    return SetKynAxisAuxOutSettleTime(h, axis, time);
};
const Writer kAuxOut = [](KynHandle h, int32_t axis, int32_t level) {
    return SetKynAxisAuxOutBit(h, axis, level);
};
const Writer kSelectedAuxOut = [](KynHandle h, int32_t set, int32_t level) {
    return SetSelectedKynAuxOutBits(h, static_cast<uint32_t>(set), level);
};

struct WriteCase {
    const char* name;
    Writer write;
    int32_t first;
    int32_t second;
    KynResultCode result;
    const char* text;  // the one text sent; nullptr when nothing may be sent
};

class IoWriters : public kyntest::SimCard {
protected:
    void Expect(const WriteCase& c) {
        SCOPED_TRACE(std::string(c.name) + "(" + std::to_string(c.first) + ", " +
                     std::to_string(c.second) + ")");
        KynSimTraceClear();
        EXPECT_EQ(c.write(handle, c.first, c.second), c.result);
        kyntest::ExpectOnlySent(c.text);
    }
};

const WriteCase kSends[] = {
    // "%X": upper case, the fewest digits, no prefix.
    {"ConfigureAllKynIOBits", kConfigureAll, 3855, 0, KynSuccess, "BDF0F;"},
    {"ConfigureAllKynIOBits", kConfigureAll, 0, 0, KynSuccess, "BD0;"},
    {"ConfigureAllKynIOBits", kConfigureAll, 65535, 0, KynSuccess, "BDFFFF;"},
    {"ConfigureAllKynIOBits", kConfigureAll, 4096, 0, KynSuccess, "BD1000;"},
    {"SetAllKynIOBits", kSetAll, 3855, 0, KynSuccess, "BSF0F;"},
    {"SetAllKynIOBits", kSetAll, 0, 0, KynSuccess, "BS0;"},
    {"SetAllKynIOBits", kSetAll, 171, 0, KynSuccess, "BSAB;"},
    {"SetAllKynIOBits", kSetAll, 65535, 0, KynSuccess, "BSFFFF;"},
    // The index in decimal; the level picks the command.
    {"SetKynIOBit", kSetBit, 12, 1, KynSuccess, "BH12;"},
    {"SetKynIOBit", kSetBit, 0, 0, KynSuccess, "BL0;"},
    {"SetKynIOBit", kSetBit, 15, 0, KynSuccess, "BL15;"},
    {"SetKynIOBit", kSetBit, 10, 1, KynSuccess, "BH10;"},
    // The digit sent is the opposite of the switch.
    {"EnableKynAxisAuxOutAutoMode", kAutoMode, KYN_AXIS_W, 1, KynSuccess, "AWPA0;"},
    {"EnableKynAxisAuxOutAutoMode", kAutoMode, KYN_AXIS_X, 0, KynSuccess, "AXPA1;"},
    {"EnableKynAxisAuxOutAutoMode", kAutoMode, KYN_AXIS_K, 1, KynSuccess, "AKPA0;"},
    {"SetKynAxisAuxOutSettleTime", kSettleTime, KYN_AXIS_X, 0, KynSuccess, "AXSE0;"},
    {"SetKynAxisAuxOutSettleTime", kSettleTime, KYN_AXIS_X, 1000, KynSuccess, "AXSE1000;"},
    {"SetKynAxisAuxOutSettleTime", kSettleTime, KYN_AXIS_S, 250, KynSuccess, "ASSE250;"},
    {"SetKynAxisAuxOutBit", kAuxOut, KYN_AXIS_Y, 1, KynSuccess, "AYAN"},
    {"SetKynAxisAuxOutBit", kAuxOut, KYN_AXIS_R, 0, KynSuccess, "ARAF"},
    // One field per axis up to the highest in the set, "1" for each in it.
    {"SetSelectedKynAuxOutBits", kSelectedAuxOut, 1, 1, KynSuccess, "AMAN1;"},
    {"SetSelectedKynAuxOutBits", kSelectedAuxOut, 2, 1, KynSuccess, "AMAN,1;"},
    {"SetSelectedKynAuxOutBits", kSelectedAuxOut, 5, 1, KynSuccess, "AMAN1,,1;"},
    {"SetSelectedKynAuxOutBits", kSelectedAuxOut, 48, 0, KynSuccess, "AMAF,,,,1,1;"},
    {"SetSelectedKynAuxOutBits", kSelectedAuxOut, 512, 0, KynSuccess, "AMAF,,,,,,,,,1;"},
    {"SetSelectedKynAuxOutBits", kSelectedAuxOut, 513, 1, KynSuccess, "AMAN1,,,,,,,,,1;"},
    {"SetSelectedKynAuxOutBits", kSelectedAuxOut, 1023, 1, KynSuccess, "AMAN1,1,1,1,1,1,1,1,1,1;"},
    {"SetSelectedKynAuxOutBits", kSelectedAuxOut, 1023, 0, KynSuccess, "AMAF1,1,1,1,1,1,1,1,1,1;"},
};

TEST_F(IoWriters, SendItsOwnText) {
    for (const WriteCase& c : kSends) Expect(c);
}

TEST_F(IoWriters, TheLongestAuxOutListHasTwentyFourCharacters) {
    ASSERT_EQ(SetSelectedKynAuxOutBits(handle, KYN_ALL_AXES, 1), KynSuccess);
    const std::vector<std::string> sent = kyntest::SentTexts();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].size(), 24u);
    EXPECT_EQ(kyntest::Requests(KYN_IOCTL_SEND_COMMAND)[0].input.size(),
              25u);  // and its terminator
}

// Each writer's checks in their order: the first failing one decides, and
// nothing is sent nor paused for.
TEST_F(IoWriters, ChecksRunInOrderAndARefusalSendsNothing) {
    const WriteCase kRefusals[] = {
        {"ConfigureAllKynIOBits", kConfigureAll, 65536, 0, KynInvalidParameter, nullptr},
        {"ConfigureAllKynIOBits", kConfigureAll, -1, 0, KynInvalidParameter, nullptr},
        {"SetAllKynIOBits", kSetAll, 65536, 0, KynInvalidParameter, nullptr},
        {"SetAllKynIOBits", kSetAll, -1, 0, KynInvalidParameter, nullptr},
        {"SetAllKynIOBits", kSetAll, INT32_MIN, 0, KynInvalidParameter, nullptr},
        // The index (6) before the level (5).
        {"SetKynIOBit", kSetBit, 16, 2, KynInvalidBit, nullptr},
        {"SetKynIOBit", kSetBit, -1, 2, KynInvalidBit, nullptr},
        {"SetKynIOBit", kSetBit, 16, 1, KynInvalidBit, nullptr},
        {"SetKynIOBit", kSetBit, 15, 2, KynInvalidParameter, nullptr},
        {"SetKynIOBit", kSetBit, 0, -1, KynInvalidParameter, nullptr},
        // The axis (3) before the switch or level (5).
        {"EnableKynAxisAuxOutAutoMode", kAutoMode, KYN_ALL_AXES, 1, KynInvalidAxis, nullptr},
        {"EnableKynAxisAuxOutAutoMode", kAutoMode, KYN_ALL_AXES, 0, KynInvalidAxis, nullptr},
        {"EnableKynAxisAuxOutAutoMode", kAutoMode, 0, 2, KynInvalidAxis, nullptr},
        {"EnableKynAxisAuxOutAutoMode", kAutoMode, KYN_AXIS_X, 2, KynInvalidParameter, nullptr},
        {"SetKynAxisAuxOutBit", kAuxOut, 3, 2, KynInvalidAxis, nullptr},
        {"SetKynAxisAuxOutBit", kAuxOut, -1, 1, KynInvalidAxis, nullptr},
        {"SetKynAxisAuxOutBit", kAuxOut, KYN_AXIS_X, 2, KynInvalidParameter, nullptr},
        {"SetKynAxisAuxOutBit", kAuxOut, KYN_AXIS_X, -1, KynInvalidParameter, nullptr},
        // The settle time (5) before the axis (3).
        {"SetKynAxisAuxOutSettleTime", kSettleTime, 0, 1001, KynInvalidParameter, nullptr},
        {"SetKynAxisAuxOutSettleTime", kSettleTime, 3, -1, KynInvalidParameter, nullptr},
        {"SetKynAxisAuxOutSettleTime", kSettleTime, 0, 1000, KynInvalidAxis, nullptr},
        {"SetKynAxisAuxOutSettleTime", kSettleTime, KYN_ALL_AXES, 0, KynInvalidAxis, nullptr},
        {"SetKynAxisAuxOutSettleTime", kSettleTime, KYN_AXIS_X, 1001, KynInvalidParameter, nullptr},
        // The set (3) before the level (5).
        {"SetSelectedKynAuxOutBits", kSelectedAuxOut, 0, 2, KynInvalidAxis, nullptr},
        {"SetSelectedKynAuxOutBits", kSelectedAuxOut, 1024, 1, KynInvalidAxis, nullptr},
        {"SetSelectedKynAuxOutBits", kSelectedAuxOut, 1025, 1, KynInvalidAxis, nullptr},
        {"SetSelectedKynAuxOutBits", kSelectedAuxOut, -1, 1, KynInvalidAxis, nullptr},
        {"SetSelectedKynAuxOutBits", kSelectedAuxOut, 1023, 2, KynInvalidParameter, nullptr},
        {"SetSelectedKynAuxOutBits", kSelectedAuxOut, 1, -1, KynInvalidParameter, nullptr},
    };
    for (const WriteCase& c : kRefusals) Expect(c);
}

TEST_F(IoWriters, AShortAcceptedCountFailsTheCall) {
    for (const WriteCase& c : kSends) {
        ASSERT_NE(KynSimCapAcceptedCount(kCard, static_cast<int32_t>(std::strlen(c.text)) - 1), 0);
        Expect({c.name, c.write, c.first, c.second, KynCommandFailed, c.text});
    }
}

}  // namespace
