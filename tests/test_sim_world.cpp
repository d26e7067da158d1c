// The virtual card's world as a test sets it up: descriptions through kynsim.h, card
// description files (each fault named by file, line and key, and nothing changed by a bad
// one), and the record of motion with its interval, its bound and its CSV form.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kynsim.h"
#include "kynvarlex.h"

namespace {

// Gives each test a fresh virtual card and checks it by writing through one call and reading back
// through another. A description that was set or loaded is fetched again and compared field by
// field, and motion ordered through a library handle is read from the recorded samples.
// Description texts pass through Write, which puts them in temporary files that TearDown removes.
// The simulator's state is shared by the whole process, so the fixture resets it before and after
// each test, and the virtual clock lets sample times be compared exactly.
constexpr char kCard[] = "simworld";

class World : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset comes first so that a card left by an earlier test cannot hold the name that
        // is created below.
        KynSimReset();
        KynSimUseVirtualClock(1);
        ASSERT_TRUE(KynSimCreateCard(kCard));
    }
    void TearDown() override {
        // TearDown also runs after a failed ASSERT in the test body, so the files go away then
        // too.
        for (const std::string& path : files_) std::remove(path.c_str());
        KynSimReset();
    }

    // A file of the test's own, removed afterwards.
    std::string Write(const std::string& text) {
        // The count of files so far keeps several files of one test apart, and the test's name
        // keeps tests apart: the first is kynworld_0_<test>.toml, the next kynworld_1_<test>.toml.
        std::string path = ::testing::TempDir() + "kynworld_" + std::to_string(files_.size()) +
                           "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                           ".toml";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before any loader opens the path.
        std::ofstream(path, std::ios::binary) << text;  // line ends as written, on Windows too
        files_.push_back(path);
        return path;
    }

    // EXPECT is used since ASSERT cannot return from a function with a result; if the read fails,
    // the test goes on with whatever the zeroed description holds.
    static KynSimAxisDescription Axis(int32_t axis) {
        KynSimAxisDescription description{};
        EXPECT_TRUE(KynSimGetAxisDescription(kCard, axis, &description));
        return description;
    }

    // Paths to remove in TearDown; the size also numbers the next file.
    std::vector<std::string> files_;
};

TEST_F(World, ANewCardHasTheDefaultsAndTakesAWholeDescription) {
    KynSimAxisDescription defaults{};
    KynSimDefaultAxisDescription(&defaults);
    const KynSimAxisDescription y = Axis(KYN_AXIS_Y);
    EXPECT_EQ(y.has_limits, 1);
    EXPECT_EQ(y.reverse_limit, defaults.reverse_limit);
    EXPECT_EQ(y.forward_limit, defaults.forward_limit);
    EXPECT_LT(y.reverse_limit, y.forward_limit);
    EXPECT_EQ(y.encoder_ratio[0], 1);

    // The change starts from what was read, so every field not touched here stays valid.
    KynSimAxisDescription changed = y;
    changed.forward_limit = 5000;
    changed.slip = 0.25;
    EXPECT_TRUE(KynSimSetAxisDescription(kCard, KYN_AXIS_Y, &changed));
    EXPECT_EQ(Axis(KYN_AXIS_Y).forward_limit, 5000);
    EXPECT_EQ(Axis(KYN_AXIS_X).forward_limit, defaults.forward_limit) << "only Y changed";

    // Equal limits are refused as well as crossed ones: forward must lie strictly above reverse.
    KynSimAxisDescription bad = changed;
    bad.forward_limit = bad.reverse_limit;
    EXPECT_FALSE(KynSimSetAxisDescription(kCard, KYN_AXIS_Y, &bad));
    // The description is the one accepted above, so the refusal can only come from the mask of two
    // axes, and on the next line from the unknown card.
    EXPECT_FALSE(KynSimSetAxisDescription(kCard, KYN_AXIS_X | KYN_AXIS_Y, &changed));
    EXPECT_FALSE(KynSimSetAxisDescription("simnone", KYN_AXIS_Y, &changed));
    EXPECT_EQ(Axis(KYN_AXIS_Y).forward_limit, 5000) << "a refused description changes nothing";

    KynSimIoDescription io{};
    KynSimDefaultIoDescription(&io);
    io.loopback[8] = 0;
    io.inputs_high = 1u << 3;
    EXPECT_TRUE(KynSimSetIoDescription(kCard, &io));
    // inputs_high still has bit 3 set from the accepted description, so input 3 is now in both
    // masks.
    io.inputs_low = 1u << 3;
    EXPECT_FALSE(KynSimSetIoDescription(kCard, &io)) << "held high and low at once";
    KynSimIoDescription read{};
    EXPECT_TRUE(KynSimGetIoDescription(kCard, &read));
    EXPECT_EQ(read.loopback[8], 0);
    EXPECT_EQ(read.inputs_low, 0u);
}

TEST_F(World, AGoodFileDescribesTheCard) {
    const std::string path = Write(R"(# a two-axis machine
[defaults]
max_velocity = 200000

[axes.X]
reverse_limit = -5000
forward_limit = 45000
home = 100
index_pitch = 2000
index_offset = 500
encoder_ratio = [2, 1]
slip = 0.1
hold_error_limit = 250

[axes.K]
has_limits = false
has_home = false

[io]
inputs_high = [15]
loopback = [[0, 8], [1, 9]]
)");
    // Filled beforehand so that the empty text checked below proves a successful load writes the
    // area.
    char error[256] = "untouched";
    ASSERT_TRUE(KynSimLoadDescription(kCard, path.c_str(), error, sizeof error)) << error;
    EXPECT_STREQ(error, "");
    const KynSimAxisDescription x = Axis(KYN_AXIS_X);
    EXPECT_EQ(x.reverse_limit, -5000);
    EXPECT_EQ(x.forward_limit, 45000);
    EXPECT_EQ(x.home, 100);
    EXPECT_EQ(x.index_pitch, 2000);
    EXPECT_EQ(x.index_offset, 500);
    EXPECT_EQ(x.encoder_ratio[0], 2);
    EXPECT_DOUBLE_EQ(x.slip, 0.1);
    EXPECT_EQ(x.hold_error_limit, 250);
    EXPECT_EQ(Axis(KYN_AXIS_Y).hold_error_limit, 1000) << "the default";
    // X has a table of its own that does not name max_velocity, and Y has no table at all; both
    // take the value from [defaults].
    EXPECT_EQ(x.max_velocity, 200000) << "from the defaults table";
    EXPECT_EQ(Axis(KYN_AXIS_Y).max_velocity, 200000);
    EXPECT_EQ(Axis(KYN_AXIS_K).has_limits, 0);
    KynSimIoDescription io{};
    ASSERT_TRUE(KynSimGetIoDescription(kCard, &io));
    EXPECT_EQ(io.inputs_high, 1u << 15);
    // A pair in the file is output, then input, while the array is indexed by input: [1, 9]
    // becomes loopback[9] = 1. An input without a loopback holds -1.
    EXPECT_EQ(io.loopback[9], 1);
    EXPECT_EQ(io.loopback[7], -1);
}

// One faulty file and the message it must give. Line and column count from 1.
struct BadFile {
    const char* name;
    const char* text;
    const char* error;  // after "<path>:"
};

// An unknown key is placed at the key, and a wrong type or range at the value: in max_velocity =
// 4000001 the value starts at column 16. A fault between two keys, such as crossed limits, is
// placed at the table's header, 1:1.
const BadFile kBadFiles[] = {
    {"unknown top key", "[axis.X]\nhome = 1\n",
     "1:2: axis: unknown key (the tables are defaults, axes, io and faults)"},
    {"unknown axis key", "[axes.X]\nhome = 1\ntravel = 5\n", "3:1: axes.X.travel: unknown key"},
    {"unknown axis", "[axes.Q]\nhome = 1\n",
     "1:7: axes.Q: unknown axis (the axes are X Y Z T U V R S W K)"},
    {"wrong type", "[axes.Y]\nhome = \"zero\"\n", "2:8: axes.Y.home: expected an integer"},
    {"wrong type of switch", "[axes.Y]\nhas_home = 1\n",
     "2:12: axes.Y.has_home: expected true or false"},
    {"out of range", "[axes.Z]\nmax_velocity = 4000001\n",
     "2:16: axes.Z.max_velocity: must be an integer from 1 to 4000000"},
    {"beyond 32 bits", "[axes.Z]\nhome = 3000000000\n",
     "2:8: axes.Z.home: must be an integer from -2147483648 to 2147483647"},
    {"hold error limit out of range", "[axes.W]\nhold_error_limit = -1\n",
     "2:20: axes.W.hold_error_limit: must be an integer from 0 to 1000000"},
    {"slip out of range", "[defaults]\nslip = 0.75\n",
     "2:8: defaults.slip: must be a number from 0 to 0.5"},
    {"ratio shape", "[axes.T]\nencoder_ratio = [1]\n",
     "2:17: axes.T.encoder_ratio: expected two integers, as [1, 1]"},
    {"limits crossed", "[axes.U]\nreverse_limit = 10\nforward_limit = 10\n",
     "1:1: axes.U: forward_limit must lie above reverse_limit"},
    {"index offset", "[axes.V]\nindex_pitch = 100\nindex_offset = 100\n",
     "1:1: axes.V: index_offset must be 0 to index_pitch - 1 (0 without an index)"},
    {"bit out of range", "[io]\ninputs_low = [16]\n",
     "2:15: io.inputs_low: must be an integer from 0 to 15"},
    {"input looped twice", "[io]\nloopback = [[0, 8], [1, 8]]\n",
     "2:21: io.loopback: input 8 is looped back twice"},
    {"syntax", "[axes.X\nhome = 1\n",
     "1:8: Error while parsing table header: expected ']', saw '\\n'"},
    {"not ascii", "[axes.X]\nhome = 1 # caf\xc3\xa9\n",
     "2:15: only printable ASCII text is allowed in a card description"},
    {"bad key", "[=xes.Y]\nhome 1, 9]]",
     "1:2: Error while parsing key: expected bare key starting character or string delimiter, "
     "saw '='"},
};

TEST_F(World, EachFaultOfAFileIsNamedAndChangesNothing) {
    for (const BadFile& bad : kBadFiles) {
        SCOPED_TRACE(bad.name);
        const std::string path = Write(bad.text);
        char error[256] = "";
        EXPECT_FALSE(KynSimLoadDescription(kCard, path.c_str(), error, sizeof error));
        EXPECT_EQ(std::string(error), path + ":" + bad.error);
        // Some rows set a valid home for X before their fault, so 0 shows that the good lines were
        // not applied either.
        EXPECT_EQ(Axis(KYN_AXIS_X).home, 0) << "nothing of a bad file is applied";
        // Also called without an error area: a null pointer with size 0.
        EXPECT_FALSE(KynSimCreateCardFromFile("simfromfile", path.c_str(), nullptr, 0));
        EXPECT_FALSE(KynSimCardExists("simfromfile")) << "no card is made half-way";
    }
}

TEST_F(World, AMissingFileAndAMissingCardAreNamed) {
    char error[256] = "";
    const std::string missing = ::testing::TempDir() + "kynworld_none.toml";
    EXPECT_FALSE(KynSimLoadDescription(kCard, missing.c_str(), error, sizeof error));
    EXPECT_EQ(std::string(error), missing + ": cannot be read: No such file or directory");
    // A valid file, so that only the card's name can be at fault.
    const std::string path = Write("[axes.X]\nhome = 7\n");
    EXPECT_FALSE(KynSimLoadDescription("simnone", path.c_str(), error, sizeof error));
    EXPECT_STREQ(error, "no virtual card of that name");
    // Room for seven characters and the terminator, filled with other text so that a missing write
    // would show.
    char tiny[8] = "xxxxxxx";
    EXPECT_FALSE(KynSimLoadDescription(kCard, missing.c_str(), tiny, sizeof tiny));
    EXPECT_EQ(std::string(tiny), missing.substr(0, 7)) << "cut to the area, terminated";
}

TEST_F(World, ACardCanBeCreatedFromAFile) {
    const std::string path = Write("[axes.S]\nhome = -300\n");
    char error[256] = "";
    ASSERT_TRUE(KynSimCreateCardFromFile("simfromfile", path.c_str(), error, sizeof error))
        << error;
    KynSimAxisDescription s{};
    ASSERT_TRUE(KynSimGetAxisDescription("simfromfile", KYN_AXIS_S, &s));
    EXPECT_EQ(s.home, -300);
    // The same file loaded a moment ago, so the name is the only thing left to refuse.
    EXPECT_FALSE(KynSimCreateCardFromFile("simfromfile", path.c_str(), error, sizeof error))
        << "the name is taken";
    EXPECT_NE(std::string(error).find("cannot be created"), std::string::npos);
}

TEST_F(World, TheRecordSamplesAtItsIntervalWithinItsBound) {
    KynHandle card = GetKynHandle(kCard);
    ASSERT_NE(card, nullptr);
    ASSERT_EQ(SetKynAxisVelocity(card, KYN_AXIS_Y, 10000), KynSuccess);
    const uint64_t start = KynSimClockMicros();
    // Each of these three calls has exactly one bad argument: interval in microseconds, room in
    // samples, then the axis mask.
    EXPECT_FALSE(KynSimRecordStart(kCard, 0, 100, KYN_ALL_AXES)) << "an interval of 0";
    EXPECT_FALSE(KynSimRecordStart(kCard, 1000, 0, KYN_ALL_AXES)) << "no room";
    EXPECT_FALSE(KynSimRecordStart(kCard, 1000, 100, 0)) << "no axes";
    ASSERT_TRUE(KynSimRecordStart(kCard, 10000, 1000, KYN_AXIS_X | KYN_AXIS_Y));
    ASSERT_EQ(MoveKynAxisRel(card, KYN_AXIS_Y, 5000), KynSuccess);
    KynWait(1000);
    // 1000 ms at 10000 us is 100 intervals, and the sample at the start makes 101. Sample 50
    // therefore lies 50 * 10000 = 500000 us after the start.
    EXPECT_EQ(KynSimRecordLength(kCard), 101u) << "every 10 ms from the start, both ends";
    KynSimSample first{};
    KynSimSample middle{};
    KynSimSample last{};
    ASSERT_TRUE(KynSimRecordSample(kCard, 0, &first));
    ASSERT_TRUE(KynSimRecordSample(kCard, 50, &middle));
    ASSERT_TRUE(KynSimRecordSample(kCard, 100, &last));
    EXPECT_EQ(first.time_us, start);
    EXPECT_EQ(middle.time_us, start + 500000);
    // The arrays are indexed by axis, with X at 0 and Y at 1, whereas done is a mask of axis bits.
    EXPECT_EQ(first.motor[1], 0);
    EXPECT_GT(middle.motor[1], 0);
    EXPECT_LT(middle.motor[1], 5000);
    EXPECT_GT(middle.velocity[1], 0);
    EXPECT_EQ(last.motor[1], 5000);
    EXPECT_EQ(last.velocity[1], 0);
    EXPECT_EQ(last.done & KYN_AXIS_Y, static_cast<uint32_t>(KYN_AXIS_Y));

    // A full buffer drops the oldest samples and counts them.
    ASSERT_TRUE(KynSimRecordStart(kCard, 1000, 50, KYN_AXIS_Y));
    KynWait(100);
    EXPECT_EQ(KynSimRecordLength(kCard), 50u);
    EXPECT_EQ(KynSimRecordDropped(kCard), 51u);
    KynSimSample oldest{};
    ASSERT_TRUE(KynSimRecordSample(kCard, 0, &oldest));
    // The newest sample is taken at the present time, and 50 samples span 49 intervals of 1000 us.
    EXPECT_EQ(oldest.time_us, KynSimClockMicros() - 49000);
    EXPECT_TRUE(KynSimRecordStop(kCard));
    KynWait(100);
    EXPECT_EQ(KynSimRecordLength(kCard), 50u) << "nothing is taken once stopped";
    CloseKynHandle(card);
}

TEST_F(World, TheRecordWritesItsCsvColumnsForItsAxes) {
    KynHandle card = GetKynHandle(kCard);
    ASSERT_NE(card, nullptr);
    // One sample each 100 ms, so the 200 ms wait below gives rows at 0, 100 and 200 ms.
    ASSERT_TRUE(KynSimRecordStart(kCard, 100000, 10, KYN_AXIS_Z | KYN_AXIS_K));
    ASSERT_EQ(SetKynAxisPosition(card, KYN_AXIS_Z, -42), KynSuccess);
    KynWait(200);
    // The empty file only provides a path that TearDown will remove; the CSV is written over it.
    const std::string path = Write("");
    ASSERT_TRUE(KynSimRecordWriteCsv(kCard, path.c_str()));
    std::ifstream file(path);
    std::string header;
    std::string row;
    std::getline(file, header);
    EXPECT_EQ(header,
              "time_us,Z_motor,Z_encoder,Z_velocity,Z_done,Z_limit,Z_slip,"
              "K_motor,K_encoder,K_velocity,K_done,K_limit,K_slip");
    std::vector<std::string> rows;
    while (std::getline(file, row)) rows.push_back(row);
    ASSERT_EQ(rows.size(), 3u);
    // The time differs with the clock, so the comparison starts at the first comma. Z's motor and
    // encoder hold -42; the ten zeros are Z's other four columns and K's six.
    EXPECT_EQ(rows[2].substr(rows[2].find(',')), ",-42,-42,0,0,0,0,0,0,0,0,0,0");
    EXPECT_FALSE(KynSimRecordWriteCsv(kCard, "/nonexistent-dir/record.csv"));
    CloseKynHandle(card);
}

}  // namespace
