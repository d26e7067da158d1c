// The card map as a program meets it: each case writes a map (and what it
// names) into a folder of its own and runs card_map_probe there, in a process
// of its own, since the map is read once per process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Standard output and standard error of one probe run, kept apart because the tests check them
// separately: the map state and the words' answers arrive on the first, the reason for a refused
// map on the second.
struct ProbeRun {
    std::string out;
    std::string err;
};

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, because an
// iterator on a failed stream equals the end iterator at once.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the text
// is on disk before a probe starts. An existing file is replaced, which lets one test write map
// after map.
void Write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class CardMap : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // Test name and process id together keep test processes that run side by side out of each
        // other's files.
        folder = fs::temp_directory_path() /
                 ("kyn-card-map-" + std::string(test->name()) + "-" + std::to_string(getpid()));
        // Clears what an earlier run with the same process id may have left; a folder that is not
        // there is no error.
        fs::remove_all(folder);
        fs::create_directories(folder / "runtime");
        fs::permissions(folder / "runtime", fs::perms::owner_all);
        // The home of -4000 serves as a marker: a card that got this description reports it, while
        // a card without a description reports 0.
        Write(folder / "machine.toml", "[axes.X]\nhome = -4000\n");
        Write(folder / "bad.toml", "[axes.X]\nspeed = 1\n");
    }
    void TearDown() override { fs::remove_all(folder); }

    // The probe with KYNVARLEX_CARDS at map (none when empty), in a runtime
    // folder where no card server answers.
    ProbeRun Probe(const std::string& words, const std::string& map = "kynvarlex-cards.toml") {
        // The variable is unset first, so a map named in the tester's own environment cannot reach
        // the probe.
        std::string command =
            "env -u KYNVARLEX_CARDS KYNVARLEX_RUNTIME_DIR='" + (folder / "runtime").string() + "'";
        // The path is passed on whether or not the file exists, which is how a test names a map
        // that is missing.
        if (!map.empty()) command += " KYNVARLEX_CARDS='" + (folder / map).string() + "'";
        // The probe's path is a string literal joined in by the preprocessor macro. The words
        // stand unquoted, so the shell splits them into one argument each.
        command += " '" KYN_CARD_MAP_PROBE "' " + words + " >'" + (folder / "out").string() +
                   "' 2>'" + (folder / "err").string() + "'";
        // The probe returns 0 even when opens fail, so any other status means that it did not
        // start or did not reach its end.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return {ReadAll(folder / "out"), ReadAll(folder / "err")};
    }
    void WriteMap(const std::string& text) { Write(folder / "kynvarlex-cards.toml", text); }

    fs::path folder;
};

const std::string kMapName = "kynvarlex-cards.toml";
// The state the probe prints for a refused map; the tests below also meet 0 for no map and 1 for a
// good one.
const std::string kRefused = "map 2 ";
const std::string kBadMapErrno = std::to_string(EINVAL);

// Maps that do not hold together: every open fails, the reason names the
// file, line and key, once on stderr too.
struct Refused {
    const char* what;
    std::string map;
    std::string reason;  // after "<folder>/kynvarlex-cards.toml:"
};

TEST_F(CardMap, AMapThatDoesNotHoldTogetherFailsEveryOpenWithItsReason) {
    // Positions are line and column, both counted from 1: in "clock = 5" the value follows eight
    // characters, hence column 9.
    const std::vector<Refused> cases = {
        {"unknown key", "[cards.Kyn0]\ndescription = \"machine.toml\"\nspeed = 3\n",
         "3:1: cards.Kyn0.speed: unknown key"},
        {"unknown table", "[card.Kyn0]\n", "1:2: card: unknown key"},
        {"wrong type", "[cards.Kyn0]\nclock = 5\n", "2:9: cards.Kyn0.clock: expected \"real\""},
        {"description not a string", "[cards.Kyn0]\ndescription = 1\n",
         "2:15: cards.Kyn0.description: expected the description file's path"},
        {"missing description file", "[cards.Kyn0]\ndescription = \"gone.toml\"\n",
         "2:15: cards.Kyn0.description: {folder}/gone.toml: cannot be read"},
        {"a description that does not hold together", "[cards.Kyn0]\ndescription = \"bad.toml\"\n",
         "2:15: cards.Kyn0.description: {folder}/bad.toml:2:1: axes.X.speed: unknown key"},
        {"a name twice", "[cards.Kyn0]\n[cards.Kyn0]\n", "2:1: "},
        {"a name twice in another case", "[cards.Kyn0]\n[cards.KYN0]\n",
         "2:8: cards.KYN0: the name is mapped twice (as Kyn0"},
        {"not ASCII", "[cards.Kyn0]\n# caf\xC3\xA9\n", "2:6: only printable ASCII"},
        {"a name the library cannot open", "[cards.\"Kyn 0\"]\n",
         "1:8: cards.Kyn 0: a device name is letters, digits"},
        {"a scale out of range", "[cards.Kyn0]\nclock = \"scaled:0\"\n",
         "2:9: cards.Kyn0.clock: expected"},
        {"two clocks", "[cards.Kyn0]\nclock = \"virtual\"\n[cards.Kyn1]\nclock = \"real\"\n",
         "4:9: cards.Kyn1.clock: \"real\" differs from Kyn0's \"virtual\""},
        {"cut short", "[cards.Kyn0\n", "1:"},
    };
    for (const Refused& refused : cases) {
        SCOPED_TRACE(refused.what);
        WriteMap(refused.map);
        // A mapped name, a sim name and a name the map does not mention: a refused map has to fail
        // all three.
        const ProbeRun run = Probe("Kyn0 sim0 Kyn9");
        std::string expected_reason = (folder / kMapName).string() + ":" + refused.reason;
        // Replaces one placeholder, the most any case holds; 8 is the length of "{folder}".
        if (const size_t at = expected_reason.find("{folder}"); at != std::string::npos)
            expected_reason.replace(at, 8, folder.string());
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(run.out.rfind(kRefused + expected_reason, 0), 0u) << run.out;
        EXPECT_NE(run.out.find("Kyn0 fails " + kBadMapErrno), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("sim0 fails " + kBadMapErrno), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("Kyn9 fails " + kBadMapErrno), std::string::npos) << run.out;
        EXPECT_NE(run.err.find(expected_reason), std::string::npos) << run.err;
        // Three opens fail but one line is expected, so the reason may be printed only once per
        // process.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

TEST_F(CardMap, AGoodMapMakesItsNamesVirtualCardsAsDescribed) {
    WriteMap(
        "# the machine on the desk\n[cards.Kyn0]\ndescription = \"machine.toml\"\n"
        "clock = \"virtual\"\n\n[cards.Kyn1]\n");
    const ProbeRun run = Probe("Kyn0 ?Kyn0 Kyn1 ?Kyn1");
    // Compares the whole output. Kyn1 has an empty table and is still a card, with home 0, on the
    // virtual clock that only Kyn0's table names.
    EXPECT_EQ(run.out, "map 1 " + (folder / kMapName).string() +
                           "\nKyn0 opened\nKyn0 home -4000 clock virtual\n"
                           "Kyn1 opened\nKyn1 home 0 clock virtual\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(CardMap, NamesMatchInAnyCaseAndOpenTheMappedCard) {
    WriteMap("[cards.Kyn0]\ndescription = \"machine.toml\"\n");
    const ProbeRun run = Probe("kyn0 ?Kyn0 KYN0");
    // One card, opened once: a second open fails as a busy device does.
    EXPECT_NE(run.out.find("kyn0 opened\nKyn0 home -4000"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("KYN0 fails"), std::string::npos) << run.out;
}

TEST_F(CardMap, UnmappedNamesKeepTheirRules) {
    WriteMap("[cards.Kyn0]\n");
    const ProbeRun run = Probe("sim3 ?sim3 Kyn7 ?Kyn7");
    EXPECT_NE(run.out.find("sim3 opened\nsim3 home 0"), std::string::npos) << run.out;
    // To the system: no card server serves it here.
    EXPECT_NE(run.out.find("Kyn7 fails " + std::to_string(ENOENT) + "\nKyn7 absent"),
              std::string::npos)
        << run.out;
}

TEST_F(CardMap, WithoutAMapKyn0GoesToTheSystem) {
    const ProbeRun run = Probe("Kyn0 sim0", "");
    // The blank after "map 0" stays because the probe prints the state, a space and then the text,
    // which is empty here.
    EXPECT_EQ(run.out, "map 0 \nKyn0 fails " + std::to_string(ENOENT) + "\nsim0 opened\n");
}

TEST_F(CardMap, ANamedMapThatIsNotThereIsRefused) {
    const ProbeRun run = Probe("Kyn0", "nowhere.toml");
    EXPECT_NE(run.out.find(kRefused + (folder / "nowhere.toml").string() + ": cannot be read"),
              std::string::npos)
        << run.out;
}

TEST_F(CardMap, TheMapIsReadOnceAtTheFirstOpen) {
    WriteMap("[cards.Kyn0]\n[cards.Kyn1]\ndescription = \"machine.toml\"\n");
    // The map is gone before Kyn1's first open; the process keeps what it read.
    const ProbeRun run = Probe("Kyn0 - Kyn1 ?Kyn1");
    // "deleted" is printed only when the removal succeeded, so this sequence also proves that the
    // file was gone before Kyn1 opened.
    EXPECT_NE(run.out.find("Kyn0 opened\ndeleted\nKyn1 opened\nKyn1 home -4000"), std::string::npos)
        << run.out;
}

TEST_F(CardMap, AScaledClockIsTheRealClockRunFaster) {
    WriteMap("[cards.Kyn0]\nclock = \"scaled:50\"\n");
    const ProbeRun run = Probe("Kyn0 ?Kyn0");
    // The probe only tells virtual from real, so this checks that the scale is accepted and the
    // clock is not virtual; it measures no speed.
    EXPECT_NE(run.out.find("Kyn0 opened\nKyn0 home 0 clock real"), std::string::npos) << run.out;
}

}  // namespace
