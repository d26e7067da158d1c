// Compare: a program's trace, recorded on one virtual card ("the machine"),
// drives another card at the trace's own times, and every reply is judged
// against the recorded one. A card described as the machine answers exactly;
// one whose acceleration is 10% higher diverges at the positions read during
// the moves; a trace that cannot drive a card is refused with its reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kynsim.h"
#include "kynvarlex.h"
#include "support/run_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr char kMachine[] = "simmachine";

// The program in the field: two moves watched by reading positions every 20 ms
// until both are done, a move with its Wait form, and the velocity readback.
void RunProgram() {
    KynHandle card = GetKynHandle(kMachine);
    ASSERT_NE(card, nullptr);
    ASSERT_EQ(MoveKynAxisAbs(card, KYN_AXIS_X, 40000), KynSuccess);
    ASSERT_EQ(MoveKynAxisAbs(card, KYN_AXIS_Y, -30000), KynSuccess);
    uint32_t done = 0;
    int32_t motor[10];
    for (int poll = 0; poll < 500 && (done & 3u) != 3u; ++poll) {
        GetMotorPositions(card, motor);
        GetAllKynDoneFlags(card, &done);
        KynWait(20);
    }
    EXPECT_EQ(done & 3u, 3u);
    EXPECT_EQ(MoveKynAxisAbsWait(card, KYN_AXIS_X, 0, 10000), KynSuccess);
    int32_t velocity = 0;
    GetKynAxisVelocity(card, KYN_AXIS_X, &velocity);
    CloseKynHandle(card);
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string LineOf(const std::string& text, uint64_t number) {
    size_t at = 0;
    for (uint64_t line = 1; line < number && at != std::string::npos; ++line)
        at = text.find('\n', at) == std::string::npos ? std::string::npos : text.find('\n', at) + 1;
    return at == std::string::npos ? "" : text.substr(at, text.find('\n', at) - at);
}

std::string Report(const char* card, int32_t json) {
    std::vector<char> text(KynSimCompareReport(card, json, nullptr, 0) + 1);
    KynSimCompareReport(card, json, text.data(), text.size());
    return text.data();
}

// The JSON report's row of one request, "{...}", or "".
std::string RowOf(const std::string& json, const std::string& request) {
    const size_t at = json.find("{\"request\": \"" + request + "\"");
    return at == std::string::npos ? "" : json.substr(at, json.find('}', at) + 1 - at);
}

class Compare : public ::testing::Test {
protected:
    void SetUp() override {
        KynSimReset();
        KynSimUseVirtualClock(1);
        folder = kyntest::RunFolder(
            "kyn-compare-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(folder);
        trace = folder / "field.txt";
        ASSERT_EQ(KynSimCreateCard(kMachine), 1);
        KynSimTraceClear();
        RunProgram();
        std::vector<char> text(KynSimTraceDescribe(nullptr, 0) + 1);
        KynSimTraceDescribe(text.data(), text.size());
        std::ofstream(trace, std::ios::binary) << text.data();
    }
    void TearDown() override { fs::remove_all(folder); }

    // Card name made afresh; texts, if any, sent to it before the compare.
    static int32_t CompareOn(const char* name, const char* setup, KynSimCompareResult& result,
                             const fs::path& file, const KynSimCompareOptions* options = nullptr) {
        if (KynSimCardExists(name) == 0) {
            EXPECT_EQ(KynSimCreateCard(name), 1);
        }
        if (setup != nullptr) {
            KynHandle card = GetKynHandle(name);
            EXPECT_EQ(SendKynTextCommand(card, setup), KynSuccess);
            CloseKynHandle(card);
        }
        KynSimCompareOptions chosen;
        KynSimDefaultCompareOptions(&chosen);
        if (options != nullptr) chosen = *options;
        chosen.device = kMachine;
        return KynSimCompareTrace(name, file.string().c_str(), &chosen, &result);
    }

    fs::path folder;
    fs::path trace;
};

TEST_F(Compare, ACardDescribedAsTheMachineAnswersEveryRequestAsRecorded) {
    KynSimCompareResult result{};
    ASSERT_EQ(CompareOn("simtwin", nullptr, result, trace), 1) << Report("simtwin", 0);
    EXPECT_GT(result.requests, 100u);
    EXPECT_EQ(result.exact, result.requests);
    EXPECT_EQ(result.within_tolerance + result.outside_tolerance, 0u);
    EXPECT_EQ(result.first_difference_line, 0u);
    EXPECT_EQ(result.first_divergence_line, 0u);
    // The moves take seconds of the trace's time, and so of the card's.
    EXPECT_GT(result.duration_us, 1000000u);
    const std::string text = Report("simtwin", 0);
    EXPECT_NE(text.find("outside tolerance: 0"), std::string::npos) << text;
    EXPECT_NE(text.find("result: every reply within tolerance"), std::string::npos) << text;
}

TEST_F(Compare, ATenPercentHigherAccelerationDivergesAtThePositionsReadDuringTheMoves) {
    KynSimCompareResult result{};
    ASSERT_EQ(CompareOn("simfast", "AXAC110000;AYAC110000", result, trace), 0);
    EXPECT_GT(result.outside_tolerance, 0u);
    EXPECT_EQ(result.exact + result.within_tolerance + result.outside_tolerance, result.requests);
    const std::string file = Read(trace);
    // The first reply that differs at all, and the first outside the
    // tolerances, are positions read while X and Y accelerate.
    ASSERT_NE(result.first_difference_line, 0u);
    ASSERT_GE(result.first_divergence_line, result.first_difference_line);
    EXPECT_NE(LineOf(file, result.first_difference_line).find("IOCTL_READ_POSITIONS"),
              std::string::npos);
    EXPECT_NE(LineOf(file, result.first_divergence_line).find("IOCTL_READ_POSITIONS"),
              std::string::npos);
    const std::string text = Report("simfast", 0);
    EXPECT_NE(text.find("first divergence: trace line " +
                        std::to_string(result.first_divergence_line) + " (READ_POSITIONS"),
              std::string::npos)
        << text;
    const std::string json = Report("simfast", 1);
    EXPECT_NE(json.find("\"outside_tolerance\": " + std::to_string(result.outside_tolerance)),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("{\"request\": \"READ_POSITIONS\""), std::string::npos) << json;

    // With positions free, what stays outside is no position: the position
    // replies were the divergences the first run counted beyond the others.
    KynSimCompareOptions loose;
    KynSimDefaultCompareOptions(&loose);
    loose.position_tolerance = 1000000000;
    KynSimCompareResult without_positions{};
    ASSERT_GE(CompareOn("simfast2", "AXAC110000;AYAC110000", without_positions, trace, &loose), 0);
    EXPECT_LT(without_positions.outside_tolerance, result.outside_tolerance);
    EXPECT_EQ(without_positions.exact, result.exact);
    EXPECT_EQ(RowOf(json, "READ_POSITIONS").find("\"outside_tolerance\": 0}"), std::string::npos);
    EXPECT_NE(RowOf(Report("simfast2", 1), "READ_POSITIONS").find("\"outside_tolerance\": 0}"),
              std::string::npos);
}

TEST_F(Compare, ATraceThatCannotDriveACardIsRefusedWithItsReason) {
    const std::string whole = Read(trace);
    struct Case {
        const char* what;
        std::string text;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"cut short", whole.substr(0, whole.size() - 7), "cut short"},
        {"a line that is no trace line", "[     0.000 ms] simmachine IOCTL_READ_POSITIONS\nhello\n",
         "trace line 2: not a trace line"},
        {"a corrupted request",
         "[     0.000 ms] simmachine IOCTL_SEND_COMMAND \"AXST\" -> accepted x\n",
         "trace line 1: not a request the card knows"},
        {"a bulk block",
         "[     0.000 ms] simmachine IOCTL_SEND_BULK_BLOCK 12 bytes -> accepted byte 12\n",
         "trace line 1: a bulk block"},
        {"another device only", "[     0.000 ms] Kyn5 IOCTL_GET_DONE_FLAGS -> 0x00000000\n",
         "records no request of the device simmachine (it names: Kyn5)"},
        {"an empty file", "", "records no request"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = folder / "bad.txt";
        std::ofstream(file, std::ios::binary) << c.text;
        KynSimCompareResult result{};
        EXPECT_EQ(CompareOn("simbad", nullptr, result, file), -1);
        EXPECT_EQ(result.requests, 0u);
        const std::string text = Report("simbad", 0);
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_NE(Report("simbad", 1).find("\"error\": \""), std::string::npos);
    }
    KynSimCompareResult result{};
    EXPECT_EQ(KynSimCompareTrace("simnone", trace.string().c_str(), nullptr, &result), -1);
    EXPECT_NE(Report("simnone", 0).find("no virtual card simnone"), std::string::npos);
    EXPECT_EQ(CompareOn("simbad", nullptr, result, folder / "missing.txt"), -1);
    EXPECT_NE(Report("simbad", 0).find("cannot read the trace file"), std::string::npos);
}

}  // namespace
