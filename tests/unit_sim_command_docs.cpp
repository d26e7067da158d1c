// The command table of docs/virtual-card.md against the controller's own table: every
// mnemonic the card knows has its row in the page and the page names no other, and each row
// says what the table does: its argument and range, whether it is a query, whether it is
// motion that waits in the bulk buffer, and whether it takes a field list after "AA"/"AM".
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "controller/command_table.h"

namespace {

using kynsim::ctrl::ArgKind;
using kynsim::ctrl::CommandRow;

struct DocRow {
    std::string argument;
    std::string effect;
};

std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells;
    std::string cell;
    for (size_t i = 1; i < line.size(); ++i) {
        if (line[i] == '|') {
            const size_t first = cell.find_first_not_of(' ');
            const size_t last = cell.find_last_not_of(' ');
            cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
            cell.clear();
        } else {
            cell += line[i];
        }
    }
    return cells;
}

// The rows of the section "### Command table", by mnemonic: a first cell of `XX` or
// `XX`, `YY` names one or two commands; buffer texts (`;#...`) are not commands.
std::map<std::string, DocRow> DocumentedCommands() {
    std::ifstream page(KYN_DOCS_DIR "/virtual-card.md");
    EXPECT_TRUE(page.is_open()) << KYN_DOCS_DIR "/virtual-card.md";
    std::map<std::string, DocRow> rows;
    std::string line;
    bool in_table = false;
    while (std::getline(page, line)) {
        if (line.rfind("### ", 0) == 0) in_table = line == "### Command table";
        if (!in_table || line.rfind("| `", 0) != 0) continue;
        const std::vector<std::string> cells = Cells(line);
        if (cells.size() < 3) continue;
        std::istringstream names(cells[0]);
        std::string name;
        while (std::getline(names, name, ',')) {
            const size_t open = name.find('`');
            const size_t close = name.rfind('`');
            if (open == std::string::npos || close <= open) continue;
            const std::string mnemonic = name.substr(open + 1, close - open - 1);
            if (mnemonic.rfind(";#", 0) == 0) continue;
            EXPECT_EQ(rows.count(mnemonic), 0u) << mnemonic << " has two rows";
            rows[mnemonic] = {cells[1], cells[2]};
        }
    }
    return rows;
}

bool Says(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

// How a row's numbers are written: "±4000000" for a symmetric range, else both ends.
void ExpectRange(const CommandRow& row, const DocRow& doc) {
    if (row.low == -row.high) {
        EXPECT_TRUE(Says(doc.argument, "±" + std::to_string(row.high))) << doc.argument;
        return;
    }
    const bool hex = row.one_axis == ArgKind::Hex;
    const auto written = [hex](int64_t value) {
        if (!hex) return std::to_string(value);
        std::ostringstream text;
        text << std::uppercase << std::hex << value;
        return text.str();
    };
    EXPECT_TRUE(Says(doc.argument, written(row.low))) << doc.argument;
    EXPECT_TRUE(Says(doc.argument, written(row.high))) << doc.argument;
}

TEST(CommandDocs, ThePageHasEveryCommandAndNoOther) {
    const std::map<std::string, DocRow> documented = DocumentedCommands();
    const kynsim::ctrl::CommandRows table = kynsim::ctrl::AllCommands();
    std::map<std::string, const CommandRow*> known;
    for (const CommandRow* row = table.begin; row != table.end; ++row) known[row->name] = row;
    for (const auto& [name, row] : known)
        EXPECT_EQ(documented.count(name), 1u) << name << " is missing from the page";
    for (const auto& [name, doc] : documented)
        EXPECT_EQ(known.count(name), 1u) << name << " is documented but unknown to the card";
}

TEST(CommandDocs, EachRowSaysWhatTheTableDoes) {
    const std::map<std::string, DocRow> documented = DocumentedCommands();
    const kynsim::ctrl::CommandRows table = kynsim::ctrl::AllCommands();
    for (const CommandRow* row = table.begin; row != table.end; ++row) {
        const auto found = documented.find(row->name);
        if (found == documented.end()) continue;  // the test above names it
        const DocRow& doc = found->second;
        SCOPED_TRACE(row->name);
        EXPECT_EQ(doc.argument == "query", row->query) << doc.argument;
        EXPECT_EQ(Says(doc.effect, "*Motion.*"), row->starts_motion) << doc.effect;
        if (row->many_axes == ArgKind::Fields) {
            EXPECT_TRUE(Says(doc.argument, "list")) << doc.argument;
        }
        switch (row->one_axis) {
            case ArgKind::None:
                if (!row->query) {
                    EXPECT_EQ(doc.argument.rfind("none", 0), 0u) << doc.argument;
                }
                break;
            case ArgKind::Integer:
            case ArgKind::Optional:
            case ArgKind::Fixed:
            case ArgKind::Hex:
            case ArgKind::Pair: ExpectRange(*row, doc); break;
            case ArgKind::Absent:
            case ArgKind::Fields: break;
        }
    }
}

}  // namespace
