// The card's record as a value change dump: the same samples as the CSV,
// each change once. A flag's transitions in the dump are the changes of its
// CSV column, positions are signed 32-bit integers, and gtkwave's converter
// (vcd2fst, Debian's gtkwave) reads the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kynsim.h"
#include "kynvarlex.h"
#include "support/run_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr char kCard[] = "simvcd";

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Split(const std::string& line, char by) {
    std::vector<std::string> cells;
    std::stringstream in(line);
    for (std::string cell; std::getline(in, cell, by);) cells.push_back(cell);
    return cells;
}

// The values one CSV column takes, one per row.
std::vector<long long> Column(const std::string& csv, const std::string& name) {
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line);
    const std::vector<std::string> header = Split(line, ',');
    const size_t at =
        static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    std::vector<long long> values;
    while (std::getline(in, line)) values.push_back(std::stoll(Split(line, ',').at(at)));
    return values;
}

// The identifier of a variable in scope: "$var wire 1 <id> done $end".
std::string IdOf(const std::string& vcd, const std::string& scope, const std::string& name) {
    const size_t scope_at = vcd.find("$scope module " + scope + " $end");
    const size_t end = vcd.find("$upscope", scope_at);
    std::istringstream in(vcd.substr(scope_at, end - scope_at));
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> words = Split(line, ' ');
        if (words.size() == 6 && words[0] == "$var" && words[4] == name) return words[3];
    }
    return {};
}

// The values a variable takes in the dump, with the time of each: the first
// from $dumpvars, then every change.
std::vector<std::pair<long long, std::string>> Changes(const std::string& vcd,
                                                       const std::string& id) {
    std::vector<std::pair<long long, std::string>> changes;
    std::istringstream in(vcd.substr(vcd.find("$enddefinitions")));
    long long time = -1;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '$') continue;
        if (line[0] == '#') {
            time = std::stoll(line.substr(1));
        } else if (line[0] == 'b') {
            const size_t space = line.find(' ');
            if (line.substr(space + 1) == id) changes.emplace_back(time, line.substr(1, space - 1));
        } else if (line.substr(1) == id) {
            changes.emplace_back(time, line.substr(0, 1));
        }
    }
    return changes;
}

long long Signed32(const std::string& bits) {
    unsigned long long value = std::stoull(bits, nullptr, 2);
    if (bits.size() == 32 && bits[0] == '1') return static_cast<long long>(value) - (1LL << 32);
    return static_cast<long long>(value);
}

class RecordVcd : public ::testing::Test {
protected:
    void SetUp() override {
        KynSimReset();
        KynSimUseVirtualClock(1);
        folder = kyntest::RunFolder("kyn-record-vcd");
        fs::create_directories(folder);
        KynHandle card = GetKynHandle(kCard);
        ASSERT_NE(card, nullptr);
        ASSERT_EQ(KynSimRecordStart(kCard, 10000, 100000, KYN_AXIS_X | KYN_AXIS_Y), 1);
        // Moves out and back, each waited for, so X's done flag rises twice.
        ASSERT_EQ(MoveKynAxisAbsWait(card, KYN_AXIS_X, 6000, 10000), KynSuccess);
        ASSERT_EQ(MoveKynAxisAbsWait(card, KYN_AXIS_Y, -3000, 10000), KynSuccess);
        ASSERT_EQ(MoveKynAxisAbsWait(card, KYN_AXIS_X, 0, 10000), KynSuccess);
        KynWait(50);
        KynSimRecordStop(kCard);
        CloseKynHandle(card);
        ASSERT_EQ(KynSimRecordWriteCsv(kCard, (folder / "run.csv").string().c_str()), 1);
        ASSERT_EQ(KynSimRecordWriteVcd(kCard, (folder / "run.vcd").string().c_str()), 1);
        csv = Read(folder / "run.csv");
        vcd = Read(folder / "run.vcd");
    }
    void TearDown() override {
        fs::remove_all(folder);
        KynSimReset();
    }

    fs::path folder;
    std::string csv, vcd;
};

TEST_F(RecordVcd, AFlagsTransitionsAreTheChangesOfItsCsvColumn) {
    for (const char* axis : {"X", "Y"}) {
        SCOPED_TRACE(axis);
        const std::vector<long long> column = Column(csv, std::string(axis) + "_done");
        size_t changes = 0;
        for (size_t i = 1; i < column.size(); ++i) changes += column[i] != column[i - 1] ? 1 : 0;
        const auto dumped = Changes(vcd, IdOf(vcd, axis, "done"));
        ASSERT_FALSE(dumped.empty());
        EXPECT_EQ(dumped.size() - 1, changes);  // the first value is no transition
        EXPECT_EQ(std::to_string(column.front()), dumped.front().second);
        EXPECT_EQ(std::to_string(column.back()), dumped.back().second);
    }
    // X's done flag falls and rises with each of its two moves.
    EXPECT_GE(Changes(vcd, IdOf(vcd, "X", "done")).size(), 4u);
}

TEST_F(RecordVcd, PositionsAreSignedIntegersAtTheSamplesTimes) {
    const std::vector<long long> times = Column(csv, "time_us");
    const std::vector<long long> y = Column(csv, "Y_motor");
    const auto dumped = Changes(vcd, IdOf(vcd, "Y", "motor"));
    // Each change of Y's motor position is the CSV's value at that sample.
    std::map<long long, long long> by_time;
    for (size_t i = 0; i < times.size(); ++i) by_time[times[i]] = y[i];
    for (const auto& [time, bits] : dumped) EXPECT_EQ(Signed32(bits), by_time.at(time)) << time;
    EXPECT_EQ(Signed32(dumped.back().second), -3000);
    EXPECT_NE(vcd.find("$timescale 1 us $end"), std::string::npos);
}

// vcd2fst takes almost any text, so the dump goes there and back (fst2vcd)
// and must come back with the same changes.
TEST_F(RecordVcd, GtkwaveReadsTheDumpWithEveryChange) {
#ifdef _WIN32
    GTEST_SKIP()
        << "gtkwave's converters run on the build machine: the Linux suite checks the file";
#else
    const fs::path fst = folder / "run.fst";
    const fs::path back = folder / "back.vcd";
    const std::string command = "vcd2fst '" + (folder / "run.vcd").string() + "' '" + fst.string() +
                                "' >'" + (folder / "log").string() + "' 2>&1 && fst2vcd '" +
                                fst.string() + "' >'" + back.string() + "' 2>>'" +
                                (folder / "log").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0)
        << "gtkwave's vcd2fst and fst2vcd (Debian's gtkwave, tools/install-deps.sh) refused the "
           "dump:\n"
        << Read(folder / "log");
    const std::string round_trip = Read(back);
    for (const char* axis : {"X", "Y"}) {
        for (const char* name : {"done", "motor", "velocity"}) {
            SCOPED_TRACE(std::string(axis) + " " + name);
            const auto ours = Changes(vcd, IdOf(vcd, axis, name));
            const auto theirs = Changes(round_trip, IdOf(round_trip, axis, name));
            ASSERT_EQ(ours.size(), theirs.size());
            for (size_t i = 0; i < ours.size(); ++i) {
                EXPECT_EQ(ours[i].first, theirs[i].first);
                EXPECT_EQ(Signed32(ours[i].second), Signed32(theirs[i].second));
            }
        }
    }
#endif
}

TEST(RecordVcdFile, NoCardOrNoFolderWritesNothing) {
    EXPECT_EQ(KynSimRecordWriteVcd("simnosuchcard", "x.vcd"), 0);
    EXPECT_EQ(KynSimRecordWriteVcd(kCard, nullptr), 0);
    KynSimCreateCard("simvcdfile");
    EXPECT_EQ(KynSimRecordWriteVcd("simvcdfile", "/no/such/folder/x.vcd"), 0);
    KynSimReset();
}

}  // namespace
