// kynctl run as a program against a virtual card on the virtual clock: its
// standard output, its exit code and, through the card's trace, what it sent.
//
// A case is cases/NAME.kyn, a script run whole (--echo --keep-going), and cases/NAME.out, the
// standard output expected. Comment lines at the top of the script state the
// rest: "# exit N" the exit code, "# card FILE" a card description file for
// --sim, "# sends TEXT" a command text the card must
// receive, "# trace TEXT" any other trace line the run must show; both in the
// order the card sees them. KYNCTL_UPDATE=1 rewrites the .out files from the
// actual output (review the difference before committing it).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "kynsim.h"
#include "kynvarlex.h"

namespace {

namespace fs = std::filesystem;

// The exit code is -1 when the shell that ran the command did not end by a normal exit. The trace
// is empty when the run wrote no trace file.
struct Outcome {
    int exit_code = -1;
    std::string out, err, trace;
};

// Binary mode keeps line ends as they are, so comparisons are exact. A file that does not exist
// reads as an empty string.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Quotes a word for the POSIX shell. Inside single quotes only the quote itself is special, so it
// is closed, escaped and reopened: it's becomes 'it'\''s'. An empty word becomes '' and still
// reaches kynctl as an argument.
std::string Quote(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs kynctl with the words given, in the cases folder, on a virtual card
// with the virtual clock and its trace kept; stdin_text feeds standard input.
Outcome Kynctl(const std::vector<std::string>& words, const std::string& stdin_text = "",
               bool virtual_card = true, const std::string& description = "") {
    // The file names are the same for each run, so runs that share a work folder must follow one
    // another; the contents are copied into the Outcome before the next run overwrites them.
    const fs::path work = KYNCTL_WORK;
    fs::create_directories(work);
    const fs::path in = work / "stdin";
    const fs::path out = work / "stdout";
    const fs::path err = work / "stderr";
    const fs::path trace = work / "trace";
    std::ofstream(in, std::ios::binary) << stdin_text;
    // Without this, a run that writes no trace would hand back the trace of the run before it.
    fs::remove(trace);
    // Appended piece by piece: gcc 12 at -O3 warns falsely (restrict, stringop-overflow)
    // on a literal added to a temporary string.
    std::string command = "cd ";
    // Running in the cases folder lets the words name files there without a path. The work folder
    // and the program path must be absolute, because the shell resolves them after the cd while
    // this process opens the work files from its own folder.
    command.append(Quote(KYNCTL_CASES)).append(" && ").append(Quote(KYNCTL_PATH));
    if (virtual_card) {
        // The option --sim takes an optional file. With no description the next word is
        // --virtual-clock, which cannot be taken for that file.
        command.append(" --sim ").append(description.empty() ? "" : Quote(description));
        command.append(" --virtual-clock --sim-trace ").append(Quote(trace.string()));
    }
    for (const std::string& word : words) command.append(" ").append(Quote(word));
    command.append(" <").append(Quote(in.string())).append(" >").append(Quote(out.string()));
    command.append(" 2>").append(Quote(err.string()));
    const int status = std::system(command.c_str());
    Outcome outcome;
    // std::system returns a wait status, not the exit code: on Linux an exit with 2 arrives as
    // 512, and WEXITSTATUS turns it back into 2.
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.out = ReadFile(out);
    outcome.err = ReadFile(err);
    if (fs::exists(trace)) outcome.trace = ReadFile(trace);
    return outcome;
}

// Each expected text must appear in the trace, after the one before it.
void ExpectTraceInOrder(const std::string& trace, const std::vector<std::string>& expected) {
    // The search resumes behind each match, so a text expected twice must occur twice: in "a b a"
    // the list a, a matches at 0 and then at 4. Other trace lines may stand in between.
    size_t from = 0;
    for (const std::string& text : expected) {
        const size_t at = trace.find(text, from);
        // The assertion leaves just this function, so checks that follow the call in the test
        // still run.
        ASSERT_NE(at, std::string::npos)
            << "the trace lacks, at this point: " << text << "\n--- trace from there:\n"
            << trace.substr(from, 4000);
        from = at + text.size();
    }
}

// ---- scripted cases ---------------------------------------------------------

struct CaseExpectation {
    int exit_code = 0;
    std::string description;  // a card description file for --sim
    std::vector<std::string> trace;
};

// Reads the script's leading lines that begin with '#' and stops at the first other line, a blank
// one included, so a directive further down has no effect. Without an exit line the expected code
// is 0, and comment lines that match no directive are skipped.
CaseExpectation ReadExpectation(const fs::path& script) {
    CaseExpectation expected;
    std::ifstream in(script);
    std::string line;
    while (std::getline(in, line) && line.rfind('#', 0) == 0) {
        if (line.rfind("# exit ", 0) == 0) expected.exit_code = std::stoi(line.substr(7));
        // The text is wrapped as the trace shows it: "# sends AXST" looks for IOCTL_SEND_COMMAND
        // "AXST". The closing quote keeps a longer command that begins the same way from matching.
        if (line.rfind("# sends ", 0) == 0)
            expected.trace.push_back("IOCTL_SEND_COMMAND \"" + line.substr(8) + "\"");
        if (line.rfind("# trace ", 0) == 0) expected.trace.push_back(line.substr(8));
        if (line.rfind("# card ", 0) == 0) expected.description = line.substr(7);
    }
    return expected;
}

// Looks up the scripts while the tests are being registered, so a new .kyn file becomes a test
// without a change here. Directory order is unspecified; sorting keeps the order of the tests
// stable.
std::vector<std::string> CaseNames() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(KYNCTL_CASES))
        if (entry.path().extension() == ".kyn") names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ScriptedCase : public testing::TestWithParam<std::string> {};

TEST_P(ScriptedCase, PrintsItsOutputExitsWithItsCodeAndSendsItsTexts) {
    const fs::path script = fs::path(KYNCTL_CASES) / (GetParam() + ".kyn");
    const fs::path expected_out = fs::path(KYNCTL_CASES) / (GetParam() + ".out");
    const CaseExpectation expected = ReadExpectation(script);
    // The bare file name is enough, since Kynctl changes to the cases folder first.
    const Outcome run = Kynctl({"script", "--echo", "--keep-going", script.filename().string()}, "",
                               true, expected.description);
    // The rewrite comes before the comparison, and the temporary stream is closed at the end of
    // this statement, so the output check then reads the new file. The exit code and the trace are
    // still checked against the script's directives.
    if (std::getenv("KYNCTL_UPDATE") != nullptr) std::ofstream(expected_out) << run.out;
    EXPECT_EQ(run.out, ReadFile(expected_out)) << "stderr:\n" << run.err;
    EXPECT_EQ(run.exit_code, expected.exit_code) << "stderr:\n" << run.err;
    ExpectTraceInOrder(run.trace, expected.trace);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScriptedCase, testing::ValuesIn(CaseNames()),
                         [](const testing::TestParamInfo<std::string>& name) {
                             // The file's stem becomes part of the test name, and GoogleTest
                             // accepts only letters, digits and underscores there, so case files
                             // must be named accordingly.
                             return name.param;
                         });

// ---- bad arguments ----------------------------------------------------------

struct BadArguments {
    std::vector<std::string> words;
    // False where the words choose the card themselves or leave it out on purpose; Kynctl then
    // adds no --sim, clock or trace options of its own.
    bool virtual_card;
    int exit_code;
    std::string message;  // part of standard error
};

// GoogleTest finds this by argument-dependent lookup and shows the words when a row fails, instead
// of the bytes of the struct. It therefore has to stay in the namespace of BadArguments.
void PrintTo(const BadArguments& c, std::ostream* out) {
    for (const std::string& word : c.words) *out << word << ' ';
}

class BadArgumentsCase : public testing::TestWithParam<BadArguments> {};

TEST_P(BadArgumentsCase, FailWithAClearMessageAndSendNothing) {
    const BadArguments& c = GetParam();
    const Outcome run = Kynctl(c.words, "", c.virtual_card);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // This has most to say for rows with exit 15 or 16, where the card is already open when the
    // library refuses the value. A run without the virtual card has an empty trace and passes here
    // by itself.
    EXPECT_EQ(run.trace.find("IOCTL_SEND_COMMAND"), std::string::npos) << run.trace;
}

// Exits above 10 are 10 plus the library's result code, so 15 stands for result 5 and 16 for
// result 6. Two rows show where the line runs: 3000000000 does not fit a signed 32-bit integer and
// is refused as a bad argument with 2, while 2147483647 fits and is refused by the library with
// 15.
const BadArguments kBadArguments[] = {
    // Usage errors: one line naming the argument at fault, the way to the
    // command's help, and exit 2, before the card opens.
    {{"move", "Q", "1"}, true, 2, "unknown axis 'Q'"},
    {{"move", "X,,Y", "1"}, true, 2, "unknown axis ''"},
    {{"move", "X,x", "1"}, true, 2, "axis X is named twice"},
    {{"move", "X"}, true, 2, "POS is required"},
    {{"move", "X", "3000000000"}, true, 2, "3000000000"},
    {{"move", "X,Y", "1", "2", "3"}, true, 2, "one for each of the 2 axes"},
    {{"move", "X", "1", "--json"}, true, 2, "--json"},
    {{"jog", "X", "fast"}, true, 2, "'fast' is not a velocity"},
    {{"home", "X", "--switch"}, true, 2, "[--fwd,--rev] is required"},
    {{"home", "X", "--switch", "--encoder", "--fwd"}, true, 2, "[--switch,--encoder] is required"},
    {{"io", "set", "3"}, true, 2, "LEVEL"},
    {{"io", "set", "3", "maybe"}, true, 2, "maybe"},
    {{"io", "set", "--word", "0x10000"}, true, 2, "--word: '0x10000' is not a whole number"},
    {{"io", "config", "70000"}, true, 2, "WORD: '70000' is not a whole number"},
    {{"move", "X", "abc"}, true, 2, "kynctl move: POS: 'abc' is not a whole number"},
    {{"move", "X", "1", "--bogus"}, true, 2, "unknown option or argument: --bogus"},
    {{"move", "X", "1", "--bogus"}, true, 2, "Run 'kynctl move --help'"},
    {{"aux", "X"}, true, 2, "LEVEL, --auto or --settle"},
    {{"status", "--watch", "5"}, true, 2, "--watch"},
    {{"status", "--count", "3"}, true, 2, "--count requires --watch"},
    {{"record", "--interval", "10", "--for", "1"}, true, 2, "--output is required"},
    {{"record", "--interval", "0", "--for", "1", "-o", "x.csv"}, true, 2, "--interval"},
    {{"bulk", "no-such-file.txt"}, true, 2, "no-such-file.txt"},
    {{"bulk"}, true, 2, "FILE or --flush"},
    {{"script", "no-such-script.kyn"}, true, 2, "no-such-script.kyn"},
    {{"frobnicate"}, true, 2, "'frobnicate' is not a command"},
    {{"io"}, true, 2, "kynctl io: a command is missing"},
    {{"--device", "Kyn0", "mvoe", "X", "1"}, false, 2, "'mvoe X 1' is not a command"},
    // --sim takes an optional file, so a mistyped command lands there.
    {{"--sim", "mvoe", "X", "1"}, false, 2, "'mvoe' is not a kynctl command"},
    {{"--sim", "no-such-card.toml", "info"}, false, 2, "file no-such-card.toml does not exist"},
    {{"info"}, false, 2, "-d,--device,--sim"},
    {{"--device", "Kyn0", "--sim", "info"}, false, 2, "-d,--device,--sim"},
    {{"--virtual-clock", "--device", "Kyn0", "info"}, false, 2, "--virtual-clock requires --sim"},
    // Values the library refuses: its result code, mapped.
    {{"move", "X", "2147483647"}, true, 15, "move X: "},
    {{"move", "X,Y", "-2147483647", "0"}, true, 15, "move X,Y: "},
    {{"jog", "X", "2000.5"}, true, 15, "jog X: "},
    {{"limit", "X", "--fwd", "--velocity", "0"}, true, 15, "limit X: "},
    {{"home", "X", "--switch", "--fwd", "--position", "2147483647"}, true, 15, "home X: "},
    {{"io", "set", "16", "1"}, true, 16, "io set 16: "},
    {{"send", std::string(256, 'A')}, true, 15, "send: "},
    {{"aux", "X", "--settle", "1001"}, true, 15, "aux X --settle: "},
    {{"bulk", "bulk_commands.txt", "--size", "5"}, true, 15, "bulk: selecting the bulk buffer"},
    // A card that does not open, and files that cannot be used.
    {{"--device", "no-such-card", "info"}, false, 3, "card no-such-card did not open"},
    {{"--sim", "bad_rig.toml", "info"},
     false,
     4,
     "card description bad_rig.toml:3:7: axes.Q: unknown axis"},
    {{"record", "--interval", "10", "--for", "0.05", "-o", "/no-such-dir/x.csv"},
     true,
     4,
     "/no-such-dir/x.csv: could not be created"},
};

INSTANTIATE_TEST_SUITE_P(Table, BadArgumentsCase, testing::ValuesIn(kBadArguments));

// ---- machine-readable output -------------------------------------------------

TEST(Json, InfoNamesTheLibraryTheDriverAndTheVirtualCard) {
    const Outcome run = Kynctl({"info", "--json"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // Output that is not a single JSON document makes parse throw, and a missing key makes at
    // throw; either one fails the test.
    const auto info = nlohmann::json::parse(run.out);
    EXPECT_EQ(info.at("library"), "Kynvarlex v1.2 Kynteleron, Inc.");
    EXPECT_EQ(info.at("driver"), "Kynvarlex virtual card driver 1.0");
    // This is the fixed name that the session gives its virtual card, so the two must change
    // together.
    EXPECT_EQ(info.at("card"), "sim-kynctl");
    EXPECT_EQ(info.at("virtual"), true);
    // Asserted rather than expected, because the next line would throw on a value that is not a
    // string.
    ASSERT_TRUE(info.at("controller").is_string());
    EXPECT_NE(info.at("controller").get<std::string>().find("virtual card"), std::string::npos);
}

TEST(Json, StatusHasOneObjectPerAxisInTheCardsOrder) {
    const Outcome run = Kynctl({"status", "--json"});
    const auto status = nlohmann::json::parse(run.out);
    const auto& axes = status.at("axes");
    // Must stop the test on another size: the loop below indexes the ten letters by the number of
    // axes.
    ASSERT_EQ(axes.size(), 10u);
    const std::string letters = "XYZTUVRSWK";
    for (size_t i = 0; i < axes.size(); ++i) {
        EXPECT_EQ(axes[i].at("axis"), std::string(1, letters[i]));
        EXPECT_TRUE(axes[i].at("motor").is_number_integer());
        EXPECT_TRUE(axes[i].at("encoder").is_number_integer());
        for (const char* flag : {"done", "limit", "slip", "home", "limit_input_1", "limit_input_2"})
            EXPECT_TRUE(axes[i].at(flag).is_boolean()) << flag;
        // The setting, named as one: the card reads back VL, not the axis' motion.
        EXPECT_TRUE(axes[i].at("velocity_setting").is_number_integer() ||
                    axes[i].at("velocity_setting").is_null());
        EXPECT_FALSE(axes[i].contains("velocity"));
    }
    // The parser stores an integer without a minus sign as unsigned, so this also rules out a
    // negative value.
    EXPECT_TRUE(status.at("controller_flags").is_number_unsigned());
    // Checks the key alone, since the value is null when the I/O bits were not read.
    EXPECT_TRUE(status.contains("io_bits"));
}

TEST(Json, StatusOfSomeAxesAfterAMoveInOneScript) {
    // Both commands go through one script because the virtual card lives in the kynctl process, so
    // a second run would not see the move. The whole output is parsed as JSON, which also requires
    // the move to print nothing.
    const Outcome run = Kynctl({"script", "-"}, "move Y,K 400 -300\nstatus K,Y --json\n");
    const auto status = nlohmann::json::parse(run.out);
    ASSERT_EQ(status.at("axes").size(), 2u);
    // Rows come in the card's order, whatever order they were named in.
    EXPECT_EQ(status["axes"][0].at("axis"), "Y");
    EXPECT_EQ(status["axes"][1].at("axis"), "K");
    // The command has one field per axis in the card's order: X is empty, Y has 400 in the second
    // field, and eight commas later K has -300 in the tenth.
    ExpectTraceInOrder(run.trace, {"IOCTL_SEND_COMMAND \"AAMA,400,,,,,,,,-300;GDID\""});
}

TEST(Json, SendAndQueryReportTheResultCodeAndItsText) {
    const Outcome sent = Kynctl({"send", "AXVL5000;", "--json"});
    const auto send = nlohmann::json::parse(sent.out);
    EXPECT_EQ(send.at("result"), 0);
    EXPECT_EQ(sent.exit_code, 0);
    EXPECT_TRUE(send.at("text").is_string());
    EXPECT_FALSE(send.contains("reply"));

    // A velocity sent is read back from the same card, in one script.
    const Outcome asked = Kynctl({"script", "-"}, "send AXVL5000;\nquery AXRV --json\n");
    EXPECT_EQ(asked.exit_code, 0) << asked.err;
    // Skips whatever is printed ahead of the object. With no brace at all, find returns npos and
    // substr throws, which fails the test.
    const auto query = nlohmann::json::parse(asked.out.substr(asked.out.find('{')));
    EXPECT_EQ(query.at("result"), 0);
    EXPECT_EQ(query.at("reply"), "5000");

    const Outcome unanswered = Kynctl({"query", "", "--json"});
    const auto none = nlohmann::json::parse(unanswered.out);
    // The code's value is left open and only its mapping is checked: a result of 5, for example,
    // has to end the program with 15. This mapping covers results 1 to 6.
    const int result = none.at("result");
    EXPECT_NE(result, 0);
    EXPECT_EQ(unanswered.exit_code, 10 + result) << unanswered.err;
    EXPECT_TRUE(none.at("reply").is_null());
}

// ---- recording ---------------------------------------------------------------

std::vector<std::string> SplitCsv(const std::string& line) {
    std::vector<std::string> cells;
    std::stringstream in(line);
    std::string cell;
    while (std::getline(in, cell, ',')) cells.push_back(cell);
    // std::getline delivers no cell after a final comma, so "a,b," would count two cells; the
    // third, empty one is added here to keep the column count right.
    if (!line.empty() && line.back() == ',') cells.push_back("");
    return cells;
}

TEST(Record, WritesTheSharedColumnsForEachAxisAtTheInterval) {
    const fs::path csv = fs::path(KYNCTL_WORK) / "record.csv";
    // Removed first so that a file left by an earlier run cannot stand in for one this run failed
    // to write.
    fs::remove(csv);
    const Outcome run =
        Kynctl({"record", "Z,X", "--interval", "20", "--for", "0.1", "-o", csv.string()});
    // 0.1 s at 20 ms gives samples at 0, 20, 40, 60 and 80 ms; the end at 100 ms is not sampled.
    EXPECT_NE(run.out.find("recorded 5 samples of Z,X"), std::string::npos) << run.out << run.err;

    std::ifstream in(csv);
    std::string header;
    ASSERT_TRUE(std::getline(in, header));
    std::vector<std::string> expected{"time_us"};
    // The columns follow the order in which the axes were named, Z before X, unlike the rows of
    // status. With the time this makes 1 + 2 * 6 = 13 columns.
    for (const char* letter : {"Z", "X"})
        for (const char* column : {"motor", "encoder", "velocity", "done", "limit", "slip"})
            expected.push_back(std::string(letter) + "_" + column);
    EXPECT_EQ(SplitCsv(header), expected);

    std::vector<long long> times;
    for (std::string row; std::getline(in, row);) {
        const auto cells = SplitCsv(row);
        ASSERT_EQ(cells.size(), expected.size()) << row;
        times.push_back(std::stoll(cells[0]));
    }
    // On the virtual clock the samples fall exactly on the interval.
    EXPECT_EQ(times, (std::vector<long long>{0, 20000, 40000, 60000, 80000}));
}

TEST(Record, WritesAValueChangeDumpThatGtkwavesConverterReads) {
    const fs::path vcd = fs::path(KYNCTL_WORK) / "record.vcd";
    fs::remove(vcd);
    // No --format is given, so the dump has to be chosen by the .vcd ending of the file name.
    const Outcome run =
        Kynctl({"record", "X", "--interval", "10", "--for", "0.05", "-o", vcd.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("recorded 5 samples of X"), std::string::npos) << run.out;
    const std::string text = ReadFile(vcd);
    // Identifiers follow the order of declaration: motor is signal 0 and gets "!", and done is
    // signal 3, after encoder and velocity, and gets "$".
    for (const char* part :
         {"$timescale 1 us $end", "$scope module X $end", "$var integer 32 ! motor $end",
          "$var wire 1 $ done $end", "$var wire 1 ", " io15 $end", "$enddefinitions $end",
          "#0\n$dumpvars\n"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    // A card at rest changes nothing after the second sample, the first with a
    // velocity (the motion's, from two positions: x before it).
    EXPECT_NE(text.find("#10000\nb0 #\n"), std::string::npos) << text;
    // From the third sample on, all values equal those before, so neither a change nor a time
    // stamp is written.
    EXPECT_EQ(text.find("#20000"), std::string::npos) << text;
    // There and back through gtkwave's converters (Debian's gtkwave): every
    // signal comes back.
    const fs::path fst = fs::path(KYNCTL_WORK) / "record.fst";
    const fs::path back = fs::path(KYNCTL_WORK) / "back.vcd";
    fs::remove(fst);
    const std::string convert = "vcd2fst " + Quote(vcd.string()) + " " + Quote(fst.string()) +
                                " >/dev/null 2>&1 && fst2vcd " + Quote(fst.string()) + " >" +
                                Quote(back.string()) + " 2>/dev/null";
    // The command also fails when a converter is not installed, so this test needs both on the
    // path.
    ASSERT_EQ(std::system(convert.c_str()), 0) << "gtkwave's converters refused " << vcd;
    const std::string round_trip = ReadFile(back);
    // Spot checks: the first integer, the last wire of the axis, the last I/O bit and the integer
    // declared last.
    for (const char* name :
         {" motor $end", " limit_input_2 $end", " io15 $end", " controller_flags $end"})
        EXPECT_NE(round_trip.find(name), std::string::npos) << name << "\n" << round_trip;
}

TEST(Record, HasTheColumnsOfTheVirtualCardsOwnRecord) {
    const fs::path ours = fs::path(KYNCTL_WORK) / "ours.csv";
    const fs::path cards = fs::path(KYNCTL_WORK) / "cards.csv";
    const Outcome run =
        Kynctl({"record", "X,Z,K", "--interval", "10", "--for", "0.02", "-o", ours.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;

    // From here on the library is used directly in the test process, with a virtual card of its
    // own, to obtain the header that the card's recorder writes for the same three axes.
    KynSimUseVirtualClock(1);
    KynHandle card = GetKynHandle("sim-record-columns");
    ASSERT_NE(card, nullptr);
    ASSERT_NE(
        KynSimRecordStart("sim-record-columns", 10000, 16, KYN_AXIS_X | KYN_AXIS_Z | KYN_AXIS_K),
        0);
    KynWait(30);
    KynSimRecordStop("sim-record-columns");
    ASSERT_NE(KynSimRecordWriteCsv("sim-record-columns", cards.string().c_str()), 0);
    CloseKynHandle(card);

    std::string our_header;
    std::string card_header;
    std::ifstream ours_in(ours);
    std::ifstream cards_in(cards);
    std::getline(ours_in, our_header);
    std::getline(cards_in, card_header);
    // Just the column names are compared, not the samples. The assertions above matter here: two
    // files that could not be opened would give two empty and therefore equal lines.
    EXPECT_EQ(our_header, card_header);
}

// ---- scripts and help ----------------------------------------------------------

TEST(Script, StopsAtTheFirstFailingLineUnlessToldToKeepGoing) {
    // The middle line fails because Q is no axis. The stops of X and Y around it show in the trace
    // which lines were run.
    const std::string lines = "stop X\nmove Q 1\nstop Y\n";
    const Outcome stopped = Kynctl({"script", "-"}, lines);
    EXPECT_EQ(stopped.exit_code, 2);
    EXPECT_NE(stopped.err.find("script line 2: move Q 1"), std::string::npos) << stopped.err;
    EXPECT_NE(stopped.trace.find("\"AXST\""), std::string::npos);
    EXPECT_EQ(stopped.trace.find("\"AYST\""), std::string::npos);

    const Outcome kept = Kynctl({"script", "-", "--keep-going"}, lines);
    // The failure still decides the exit code although the last line succeeds.
    EXPECT_EQ(kept.exit_code, 2);
    ExpectTraceInOrder(kept.trace, {"\"AXST\"", "\"AYST\""});
}

TEST(Help, VersionNamesTheProgramAndTheLibrary) {
    // Run without a card option, because version and help have to work when no card is chosen.
    const Outcome version = Kynctl({"--version"}, "", false);
    EXPECT_EQ(version.exit_code, 0);
    // rfind with position 0 tests for a prefix. Only the major and minor numbers are compared;
    // whatever follows the second dot is left open.
    EXPECT_EQ(version.out.rfind("kynctl " + std::to_string(KYNVARLEX_VERSION_MAJOR) + "." +
                                    std::to_string(KYNVARLEX_VERSION_MINOR) + ".",
                                0),
              0u)
        << version.out;
    EXPECT_NE(version.out.find("Kynvarlex v"), std::string::npos) << version.out;
}

TEST(Help, ListsTheExitCodesAndGivesEverySubcommandExamples) {
    const Outcome help = Kynctl({"--help"}, "", false);
    EXPECT_EQ(help.exit_code, 0);
    // The leading spaces belong to the expected text, since the codes are aligned to the right.
    // Code 14 is 10 plus the library's result code 4.
    for (const char* line : {"  0  success", "  2  bad arguments",
                             " 14  a blocking command ran "
                             "out of time (Timeout)"})
        EXPECT_NE(help.out.find(line), std::string::npos) << line;
    // This list is kept by hand, so a new subcommand has to be added here before its help is
    // checked.
    for (const char* command :
         {"info", "send", "query", "move", "jog", "stop", "kill", "reset", "home", "limit",
          "status", "io", "aux", "bulk", "record", "script"}) {
        const Outcome sub = Kynctl({command, "--help"}, "", false);
        EXPECT_EQ(sub.exit_code, 0) << command;
        EXPECT_NE(sub.out.find("Example"), std::string::npos) << command;
    }
}

}  // namespace
