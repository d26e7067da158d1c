// The virtual card's controller on its own: texts and queries at given
// times, the driver state it keeps, and the outcome of bad input.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "controller/controller.h"
#include "kynsim.h"
#include "language/command_row.h"
#include "support/library_texts.h"

namespace {

using kynsim::ctrl::Controller;
using kynsim::ctrl::DriverStorage;

constexpr uint64_t kSecond = 1000000;

class ControllerTest : public ::testing::Test {
protected:
    DriverStorage driver;
    Controller card{driver.View()};

    // Sends a text at time us and expects it taken whole.
    void Send(const std::string& text, uint64_t us = 0) {
        ASSERT_EQ(card.Command(text, us), text.size()) << text << ": " << LastLog();
    }
    std::string Ask(const std::string& text, uint64_t us = 0) {
        return std::string(card.Query(text, us));
    }
    int32_t Motor(int axis, uint64_t us) {
        card.Refresh(us);
        return driver.positions[static_cast<size_t>(axis)];
    }
    uint32_t Done(uint64_t us) {
        card.Poll(us);
        return driver.flags[KYN_SIM_DONE_FLAGS];
    }
    std::string LastLog() const { return card.Log().empty() ? "" : card.Log().back(); }
};

// Every template the library sends, with numbers in place, is taken whole.
TEST_F(ControllerTest, TakesEveryTextTheLibrarySends) {
    const char* const moves[] = {"AYMA1000;GDID",
                                 "AXMR-2147483646;GDID",
                                 "AXJG-4000000;",
                                 "AXJF2000.000000;",
                                 "AZMPMO;",
                                 "AZMMMO;",
                                 "AYST",
                                 "SA",
                                 "AAMA100,,300;GDID",
                                 "AMML,,-25;GDID",
                                 "AAMT,,,,,,,,,7;GDID",
                                 "AAMR1,2,3,4,5,6,7,8,9,10;GDID",
                                 "AYLNJG5000;",
                                 "AYLNJG-5000;",
                                 "ST",
                                 "AXHEHM0;ID",
                                 "AXHSHM-5;ID",
                                 "AXHEHR7;ID",
                                 "AXHSHR0;ID"};
    // Settings the random programs of the lazy suite do not draw, and the bulk buffer's texts.
    const char* const more[] = {"PN4;",  "AWPA0;", "AXPA1;",      ";#BB4096;", ";#BN;",
                                ";#BB;", ";#BF",   ";#BB500000;", ";#BN;",     ""};
    for (const char* text : moves) Send(text);
    for (const char* text : kyntest::kSettingTexts) Send(text);
    for (const char* text : more) Send(text);
    EXPECT_EQ(driver.flags[KYN_SIM_CONTROLLER_FLAGS], 0u) << LastLog();
    EXPECT_TRUE(card.Log().empty());
}

struct BadText {
    const char* text;
    size_t accepted;  // the offset of the fault
};

// A bad text runs not at all: the count stops at the fault, the flag is set
// and the log names the text.
TEST_F(ControllerTest, RefusesBadTextsWholeAndSaysWhere) {
    const BadText cases[] = {
        {"AXQQ", 2},
        {"axma1;", 0},
        {"AXMA;", 4},
        {"AXMA12x;", 6},
        {"AXMA99999999999999;", 4},
        {"AXMA2147483647;", 4},
        {"AXVL0;", 4},
        {"AXVL4000001;", 4},
        {"AXPR2;", 4},
        {"AXSS0;", 4},
        {"PN11;", 2},
        {"AAMA1,2,3,4,5,6,7,8,9,10,11;GDID", 24},
        {"AAMA,,;", 6},
        {"AAGD", 2},
        {"AMRV", 0},
        {"AXJF1.5.2;", 7},
        {"BDFFFFF;", 2},
        {"BH16;", 2},
        {"ATER0,7;", 4},
        {"ATER3;", 5},
        {"AXMA100;;", 8},
        {"AYVL100;A", 8},
        {";#BB1023;", 0},
        {";#BX;", 0},
        {"AXMA1000;GDIDX", 13},
    };
    for (const BadText& c : cases) {
        driver.flags = {};
        EXPECT_EQ(card.Command(c.text, 0), c.accepted) << c.text << ": " << LastLog();
        EXPECT_NE(driver.flags[KYN_SIM_CONTROLLER_FLAGS] & kynsim::ctrl::kTextRefused, 0u)
            << c.text;
        EXPECT_NE(LastLog().find(c.text), std::string::npos) << LastLog();
    }
    // None of them moved anything or changed a setting.
    EXPECT_EQ(Motor(0, 10 * kSecond), 0);
    EXPECT_EQ(Ask("AXRV"), "25000");
}

TEST_F(ControllerTest, AMoveEndsOnItsTargetAndSetsTheDoneFlagOnlyThen) {
    Send("AYMA1000;GDID");
    EXPECT_EQ(Done(100000), 0u);
    EXPECT_EQ(Motor(1, 100000), 500);  // halfway through the 0.2 s triangle
    // Y's home switch is 1000 wide about 0: on it at 500 and at 0, off it at 1000.
    EXPECT_EQ(Ask("AYQA", 100000), "PNNH");
    EXPECT_EQ(Done(200000), 2u);
    EXPECT_EQ(Motor(1, 200000), 1000);
    EXPECT_EQ(Ask("QA", 200000), "PDNN");
    // Without "ID" nothing is notified.
    driver.flags = {};
    Send("AYMR-1000;GD", 300000);
    EXPECT_EQ(Motor(1, 600000), 0);
    EXPECT_EQ(Done(600000), 0u);
    EXPECT_EQ(Ask("AYQA", 600000), "MDNH");
}

TEST_F(ControllerTest, TheSelectionStaysForLaterTexts) {
    Send("AZJG2000;");
    Send("AYVL7;");
    EXPECT_EQ(Ask("RV"), "7");
    Send("AZ");
    Send("ST", kSecond);  // stops Z, the axis selected last
    card.Poll(2 * kSecond);
    EXPECT_EQ(Ask("QA", 2 * kSecond)[1], 'D');
    const int32_t z = Motor(2, 2 * kSecond);
    EXPECT_EQ(Motor(2, 3 * kSecond), z);
    EXPECT_NEAR(z, 2000, 30);
}

TEST_F(ControllerTest, SettingsReadBackOneAtATimeAndAllTen) {
    Send("AXVL100;AYVL200;AKVL1000;AZAC5;");
    EXPECT_EQ(Ask("AYRV"), "200");
    EXPECT_EQ(Ask("AMRV"), "100,200,25000,25000,25000,25000,25000,25000,25000,1000");
    EXPECT_EQ(Ask("AZRC"), "5");
    EXPECT_EQ(Ask("WY"), kynsim::ctrl::kDescription);
    Send("BDFF;BS1F0;BH15;");
    EXPECT_EQ(Ask("BX"), "F0");  // only the outputs read back; inputs are unwired
    EXPECT_EQ(Ask("AXRB"), "=FF");
}

TEST_F(ControllerTest, QueriesThatAskNothingOrDoNotParseGetNoReply) {
    for (const char* query : {"", "AXMA1;", "QQ", "AXRV5;", "WY;X", ";#BF"}) {
        driver.flags = {};
        EXPECT_EQ(Ask(query), "") << query;
        EXPECT_NE(driver.flags[KYN_SIM_CONTROLLER_FLAGS] & kynsim::ctrl::kQueryRefused, 0u);
    }
    // A command text may not hide a query.
    EXPECT_EQ(card.Command("AXVL5;AXRV", 0), 8u);
    EXPECT_EQ(Ask("AXRV"), "25000");
}

TEST_F(ControllerTest, ALinearMoveArrivesTogetherOnAStraightLine) {
    Send("AAMT3000,-1000,,500;GDID");
    double end = 0;
    for (uint64_t us = 0; us < 2 * kSecond; us += 1000) {
        card.Refresh(us);
        const double x = driver.positions[0];
        const double y = driver.positions[1];
        const double t = driver.positions[3];
        EXPECT_NEAR(y, -x / 3, 1.0) << us;
        EXPECT_NEAR(t, x / 6, 1.0) << us;
        if (end == 0 && driver.flags[KYN_SIM_DONE_FLAGS] != 0) end = static_cast<double>(us);
    }
    EXPECT_EQ(driver.flags[KYN_SIM_DONE_FLAGS], 0b1011u);
    EXPECT_EQ(Motor(0, 2 * kSecond), 3000);
    EXPECT_EQ(Motor(1, 2 * kSecond), -1000);
    EXPECT_EQ(Motor(3, 2 * kSecond), 500);
}

TEST_F(ControllerTest, KillStopsEverythingAtOnceAndResetRestoresDefaults) {
    Send("AXVL1000;AXJG1000;AYMA100000;GDID;AZSS4;");
    card.Refresh(kSecond);
    const int32_t x = driver.positions[0];
    uint32_t code = 2;
    std::memcpy(driver.memory.data() + KYN_REG_CONTROL, &code, 4);
    card.RegisterWritten(KYN_REG_CONTROL, 4, kSecond);
    uint32_t word = 0;
    std::memcpy(&word, driver.memory.data() + KYN_REG_CONTROL, 4);
    EXPECT_EQ(word, 0x20000u);
    EXPECT_EQ(Motor(0, 5 * kSecond), x);
    EXPECT_EQ(Done(5 * kSecond), 0u);  // a killed move never reports done
    EXPECT_EQ(Ask("AXRV", 5 * kSecond), "1000");

    code = 4;
    std::memcpy(driver.memory.data() + KYN_REG_CONTROL, &code, 4);
    card.RegisterWritten(KYN_REG_CONTROL, 4, 5 * kSecond);
    std::memcpy(&word, driver.memory.data() + KYN_REG_STATE, 4);
    EXPECT_EQ(word & 7u, 4u);
    EXPECT_EQ(Ask("AXRV", 5 * kSecond), "25000");
    EXPECT_EQ(Motor(0, 5 * kSecond), 0);
}

TEST_F(ControllerTest, TheBulkProgramRunsInOrderAsMotionCompletes) {
    Send(";#BB2048;");
    EXPECT_EQ(driver.values[KYN_SIM_BULK_SPACE], 2048);
    EXPECT_EQ(driver.values[KYN_SIM_BUFFER_SELECTION], 1);
    const std::string program = "AXMA1000;GD\nAXMA0;GD\nAYMA1000;GDID\n";
    EXPECT_EQ(card.BulkBlock(program, 0), program.size());
    // The second line waits for X, and Y's line behind it.
    EXPECT_EQ(driver.values[KYN_SIM_BULK_SPACE], 2048 - static_cast<int32_t>(program.size()) + 12);
    EXPECT_EQ(Motor(0, 200000), 1000);
    EXPECT_EQ(Motor(1, 200000), 0);
    EXPECT_EQ(Motor(0, 400000), 0);
    EXPECT_EQ(Done(400000), 0u);
    EXPECT_EQ(Motor(1, 500000), 500);
    EXPECT_EQ(Done(600000), 2u);
    EXPECT_EQ(driver.values[KYN_SIM_BULK_SPACE], 2048);
    // Texts sent while the bulk buffer is selected join the program.
    Send("AXMA5000;GD", 600000);
    Send("AXMA0;GD", 600000);
    card.Poll(600000);
    EXPECT_EQ(driver.values[KYN_SIM_BULK_SPACE], 2048 - 9);
    Send(";#BF", 700000);
    EXPECT_EQ(driver.values[KYN_SIM_BULK_SPACE], 2048);
    EXPECT_EQ(Motor(0, 10 * kSecond), 5000);  // the flush dropped the way back
}

TEST_F(ControllerTest, ABulkBlockThatDoesNotFitIsRefusedWhole) {
    Send(";#BB1024;");
    const std::string block(1025, '\n');
    EXPECT_EQ(card.BulkBlock(block, 0), 0u);
    EXPECT_NE(driver.flags[KYN_SIM_CONTROLLER_FLAGS] & kynsim::ctrl::kBulkOverflow, 0u);
    EXPECT_EQ(driver.values[KYN_SIM_BULK_SPACE], 1024);
    // A bad text halts the program: the rest is dropped and the space recovers.
    EXPECT_EQ(card.BulkBlock("AXMA1000;GD\nAXQQ\nAXMA5;GD\n", 0), 26u);
    EXPECT_NE(driver.flags[KYN_SIM_CONTROLLER_FLAGS] & kynsim::ctrl::kProgramHalted, 0u);
    EXPECT_EQ(driver.values[KYN_SIM_BULK_SPACE], 1024);
    EXPECT_EQ(Motor(0, kSecond), 1000);
}

TEST_F(ControllerTest, WritingThePositionBlockPresetsTheAxes) {
    driver.positions[4] = 1234;
    Send("AUMR10;GDID");
    EXPECT_EQ(Motor(4, kSecond), 1244);
    Send("AULP-5;", kSecond);
    EXPECT_EQ(Motor(4, kSecond), -5);
}

TEST_F(ControllerTest, TimeNeverRunsBackwards) {
    Send("AXMA1000;GDID", kSecond);
    EXPECT_EQ(Motor(0, 0), 0);
    EXPECT_EQ(Motor(0, kSecond + 200000), 1000);
    EXPECT_EQ(Motor(0, 0), 1000);
}

}  // namespace
