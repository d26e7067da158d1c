// Opening, closing, the two transport operations and the identification calls,
// through the public API against a virtual card; the trace shows the bytes.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/sim_fixture.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using kyntest::Requests;
using kyntest::SimCard;
using kyntest::Steps;
using kyntest::Trace;
using Strings = std::vector<std::string>;

// The system's error a failed open left, where a device's open leaves it.
int LastOpenError() {
#ifdef _WIN32
    // Read this straight after the failed open, since a later system call may overwrite the
    // thread's last error.
    return static_cast<int>(GetLastError());
#else
    return errno;
#endif
}
#ifdef _WIN32
constexpr int kBusy = ERROR_SHARING_VIOLATION;
#else
constexpr int kBusy = EBUSY;
#endif

// The prefix adds three characters to the 56, which gives 59, the longest name these tests see
// accepted. No create call comes first: opening the name is enough for the card to be there.
TEST(Handle, ANameOfFiftyNineCharactersOpensThatDevice) {
    // Plain TEST cases have no fixture, so each one that opens a card resets the simulator itself,
    // before and after.
    KynSimReset();
    const std::string name = "sim" + std::string(56, 'n');
    ASSERT_EQ(name.size(), 59u);
    KynHandle handle = GetKynHandle(name.c_str());
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(KynSimCardIsOpen(name.c_str()));
    EXPECT_NE(CloseKynHandle(handle), 0);
    KynSimReset();
}

// Three plus 57 makes 60, one past the accepted length. The card must not exist afterwards either,
// which shows that the name was neither opened nor cut down to fit.
TEST(Handle, ALongerNameOpensNothing) {
    KynSimReset();
    const std::string name = "sim" + std::string(57, 'n');
    EXPECT_EQ(GetKynHandle(name.c_str()), nullptr);
    EXPECT_FALSE(KynSimCardExists(name.c_str()));
    const std::string very_long(4000, 's');
    EXPECT_EQ(GetKynHandle(very_long.c_str()), nullptr);
}

TEST(Handle, DevicesThatDoNotExistGiveNull) {
    EXPECT_EQ(GetKynHandle("NoSuchController0"), nullptr);
    EXPECT_EQ(GetKynHandle(""), nullptr);
}

// The order matters here. The second open has to fail while the first handle is live, and its
// error is read at once. The old handle is then tried after the card is open again, so a stale
// handle must not reach the new opening.
TEST(Handle, OpensExclusivelyUntilClosed) {
    KynSimReset();
    KynHandle first = GetKynHandle("simexclusive");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetKynHandle("simexclusive"), nullptr);
    EXPECT_EQ(LastOpenError(), kBusy) << "a card open already is busy, as a device is";
    EXPECT_NE(CloseKynHandle(first), 0);
    EXPECT_EQ(CloseKynHandle(first), 0) << "a handle closes once";
    KynHandle second = GetKynHandle("simexclusive");
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(SendKynTextCommand(first, "SA"), KynCommandFailed) << "the old handle is dead";
    EXPECT_EQ(SendKynTextCommand(second, "SA"), KynSuccess);
    CloseKynHandle(second);
    KynSimReset();
}

class Transport : public SimCard {};

TEST_F(Transport, TextGoesWithItsTerminatorAndOneCountByte) {
    EXPECT_EQ(SendKynTextCommand(handle, "AYMA1000;GDID"), KynSuccess);
    const auto sent = Requests(KYN_IOCTL_SEND_COMMAND);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].input, (std::vector<uint8_t>{'A', 'Y', 'M', 'A', '1', '0', '0', '0', ';', 'G',
                                                   'D', 'I', 'D', 0}));
    EXPECT_EQ(sent[0].output_length, 1u);
    EXPECT_EQ(Steps(), Strings{"send \"AYMA1000;GDID\""}) << "no pause before a text";
}

// The count leaves out the terminator and must equal the text's length. 255 characters fit in the
// one byte; 256 wrap to 0, which is not 256, so the call fails though the driver took everything.
// A refused request also leaves 0, which matches only the empty text.
TEST_F(Transport, ResultComesFromTheAcceptedCount) {
    struct Case {
        std::string text;
        int32_t cap;
        int32_t fail;
        int32_t expected;
    };
    const Case cases[] = {
        {std::string(255, 'A'), -1, 0, KynSuccess},
        {std::string(256, 'A'), -1, 0, KynCommandFailed},  // the driver took it, the byte wrapped
        {"", -1, 0, KynSuccess},
        {"ABCDE", 4, 0, KynCommandFailed},
        {"ABCDE", 5, 0, KynSuccess},
        {"ABCDE", -1, KYN_SIM_ALWAYS, KynCommandFailed},
        {"", -1, KYN_SIM_ALWAYS, KynSuccess},  // a refused request leaves the count at 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        // Both settings are written in every round, so no case inherits the cap or the refusal of
        // the one before.
        KynSimCapAcceptedCount(kCard, c.cap);
        KynSimFailRequests(kCard, KYN_IOCTL_SEND_COMMAND, c.fail);
        EXPECT_EQ(SendKynTextCommand(handle, c.text.c_str()), c.expected);
        EXPECT_EQ(SendString(handle, c.text.c_str()), c.expected) << "the second name";
    }
    const auto sent = Requests(KYN_IOCTL_SEND_COMMAND);
    // Seven cases times two calls give 14, as refused requests are traced too. Index 2 is the
    // first send of the second case: 256 characters and the terminator.
    ASSERT_EQ(sent.size(), 14u);
    EXPECT_EQ(sent[2].input.size(), 257u);
}

TEST_F(Transport, QueryPausesThenClearsTheFirstByteThenAsks) {
    QueueReply("P L");
    char reply[KYN_REPLY_SIZE];
    std::memset(reply, 'x', sizeof reply);
    // The hook runs in the middle of the call, the one moment when the cleared byte can be seen
    // before the answer lands. It holds reply by reference, and TearDown removes it before closing
    // the handle.
    OnRequest([&](const KynSimRequest&) {
        EXPECT_EQ(reply[0], '\0') << "cleared before the request";
        EXPECT_EQ(reply[1], 'x') << "only the first byte";
    });
    EXPECT_EQ(SendKynQueryCommand(handle, "AXQA", reply), KynSuccess);
    EXPECT_EQ(Steps(), (Strings{"pause 5", "query \"AXQA\""}));
    const auto query = Requests(KYN_IOCTL_SEND_QUERY);
    EXPECT_EQ(query[0].input.size(), 5u);
    EXPECT_EQ(query[0].output_length, 128u);
    EXPECT_STREQ(reply, "P L");
    // The reply and its terminator fill indexes 0 to 3, so index 4 is the first byte that must
    // stay untouched.
    EXPECT_EQ(reply[4], 'x') << "the reply is left as the driver wrote it";
}

TEST_F(Transport, ReplyIsLeftExactlyAsWritten) {
    const char unterminated[3] = {'a', 'b', 'c'};
    KynSimQueueReply(kCard, unterminated, sizeof unterminated);
    char reply[KYN_REPLY_SIZE];
    std::memset(reply, 'x', sizeof reply);
    EXPECT_EQ(SendAndGetString(handle, "BX", reply), KynSuccess);
    // The length is given because the library adds no terminator: three reply bytes, then the old
    // filler.
    EXPECT_EQ(std::string(reply, 5), "abcxx");
}

TEST_F(Transport, EmptyOrRefusedQueryGivesNoReply) {
    char reply[KYN_REPLY_SIZE];
    std::memset(reply, 'x', sizeof reply);
    EXPECT_EQ(SendKynQueryCommand(handle, "WY", reply), KynNoReply);
    EXPECT_EQ(reply[0], '\0');
    // A reply is waiting this time, so only the refusal can explain the missing answer. The buffer
    // is filled again below so that the zero must come from this second call.
    QueueReply("unused");
    KynSimFailRequests(kCard, KYN_IOCTL_SEND_QUERY, 1);
    std::memset(reply, 'x', sizeof reply);
    EXPECT_EQ(SendKynQueryCommand(handle, "WY", reply), KynNoReply);
    EXPECT_EQ(reply[0], '\0');
    EXPECT_EQ(Steps(), (Strings{"pause 5", "query \"WY\"", "pause 5", "query \"WY\""}));
}

TEST_F(Transport, ControllerDescriptionAsksWithThreeBytes) {
    QueueReply("Kynvarlex ten-axis card");
    char reply[KYN_REPLY_SIZE];
    EXPECT_EQ(GetKynControllerDescription(handle, reply), KynSuccess);
    EXPECT_STREQ(reply, "Kynvarlex ten-axis card");
    const auto query = Requests(KYN_IOCTL_SEND_QUERY);
    ASSERT_EQ(query.size(), 1u);
    EXPECT_EQ(query[0].input, (std::vector<uint8_t>{'W', 'Y', 0}));
    EXPECT_EQ(Steps().front(), "pause 5");
    // The one queued reply is used up, so the same question now finds nothing.
    EXPECT_EQ(GetKynControllerDescription(handle, reply), KynNoReply);
}

TEST_F(Transport, DriverVersionIsHandedOverUnread) {
    KynSimSetDriverVersion(kCard, "driver 7.1");
    char version[KYN_DRIVER_VERSION_SIZE];
    std::memset(version, 'x', sizeof version);
    EXPECT_NE(GetKynDriverVersion(handle, version), 0);
    EXPECT_STREQ(version, "driver 7.1");
    EXPECT_EQ(Steps(), Strings{"driver-version"});
    EXPECT_EQ(Requests(KYN_IOCTL_GET_DRIVER_VERSION)[0].output_length, 80u);

    // Unlike a query, which clears the first byte beforehand, a refused version request leaves the
    // whole buffer alone.
    KynSimFailRequests(kCard, KYN_IOCTL_GET_DRIVER_VERSION, 1);
    std::memset(version, 'x', sizeof version);
    EXPECT_EQ(GetKynDriverVersion(handle, version), 0);
    EXPECT_EQ(std::count(version, version + sizeof version, 'x'), 80) << "left as it was";
}

TEST(Identification, DllVersionCopiesAsMuchAsFits) {
    const std::string id = "Kynvarlex v1.2 Kynteleron, Inc.";
    struct Case {
        int32_t size;
        std::string expected;  // the bytes written, then the sentinel follows
    };
    // The id has 31 characters. A larger area is padded with zeros to its full size (40 gives
    // nine), 31 or less leaves no terminator, and zero or a negative size writes nothing.
    const Case cases[] = {
        {40, id + std::string(9, '\0')},
        {32, id + std::string(1, '\0')},
        {31, id},
        {9, id.substr(0, 9)},
        {1, "K"},
        {0, ""},
        {-5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        char area[48];
        std::memset(area, '#', sizeof area);
        EXPECT_EQ(GetKynDllVersion(area, c.size), area);
        EXPECT_EQ(std::string(area, c.expected.size()), c.expected);
        EXPECT_EQ(area[c.expected.size()], '#') << "nothing past the area";
    }
}

TEST(Identification, EveryResultHasItsOwnText) {
    std::vector<std::string> texts;
    // The loop takes the codes as one unbroken run, so a code added after the last one needs a new
    // bound.
    for (int32_t code = KynSuccess; code <= KynInvalidBit; ++code) {
        ASSERT_NE(KynResultText(code), nullptr);
        texts.emplace_back(KynResultText(code));
        EXPECT_FALSE(texts.back().empty());
    }
    // Codes outside the run share one text. 7 must stay outside it, or its text would be listed
    // twice and fail the uniqueness check.
    const std::string unknown = KynResultText(7);
    EXPECT_EQ(unknown, KynResultText(-1));
    texts.push_back(unknown);
    // Sorting comes first because std::unique only finds equal neighbours.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(std::unique(texts.begin(), texts.end()), texts.end());
    EXPECT_NE(std::string(KynResultText(KynTimeout)).find("time-out"), std::string::npos);
}

}  // namespace
