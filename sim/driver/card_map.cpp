/*
 * Finds the card map, turns its TOML text into a list of cards, and answers the look-ups by name
 * that follow. Control runs from the CardMap constructor through FindMapFile and ReadMapFile to
 * ParseCardMap, which hands the parsed root to ReadMap, and from there to ReadCard for each card's
 * section. A step that finds something wrong returns at once with its place and reason, which ends
 * the whole read, so cards reach the map together or not at all. After construction the list does
 * not change, so Find needs no lock.
 */
#include "card_map.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

#include "clock.h"
#include "kynvarlex.h"
#include "module_path.h"
#include "world/description_file.h"
#include "world/toml_file.h"

namespace kynsim {

namespace {

using Fault = world::TomlFault;

// The cast matters: std::tolower is undefined for a negative char, which a byte above 127 can be.
std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// A device name the library can open: 1 to KYN_DEVICE_NAME_MAX letters, digits, '.', '_', '-'.
std::optional<std::string> CheckName(std::string_view name) {
    // The result is the reason to refuse the name; an empty optional means the name is fine.
    if (name.empty() || name.size() > KYN_DEVICE_NAME_MAX)
        return "a device name has 1 to " + std::to_string(KYN_DEVICE_NAME_MAX) + " characters";
    for (const char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '.' && c != '_' && c != '-')
            return std::string("a device name is letters, digits, '.', '_' and '-'");
    }
    return std::nullopt;
}

// An empty result means the text has none of the three forms; ReadCard words the message. The
// given flag is set even for "real", so naming the default still counts in CheckOneClock.
std::optional<ClockChoice> ReadClock(std::string_view text) {
    ClockChoice choice;
    choice.text = std::string(text);
    choice.given = true;
    if (text == "real") return choice;
    if (text == "virtual") {
        choice.mode = ClockChoice::Mode::Virtual;
        return choice;
    }
    constexpr std::string_view kScaled = "scaled:";
    if (text.substr(0, kScaled.size()) != kScaled) return std::nullopt;
    const std::string number(text.substr(kScaled.size()));
    char* end = nullptr;
    const double scale = std::strtod(number.c_str(), &end);
    // The whole rest must be a number: "scaled:2.5" passes, while "scaled:2x" stops at the x and
    // fails. The range tests are negated so that a NaN, for which every comparison is false, is
    // refused too.
    if (number.empty() || end != number.c_str() + number.size() || !(scale >= 0.001) ||
        !(scale <= 1000.0)) {
        return std::nullopt;
    }
    choice.mode = ClockChoice::Mode::Scaled;
    choice.scale = scale;
    return choice;
}

// Accepts the forms of both kinds of system on either one: a leading slash or backslash, or a
// drive letter with a colon.
bool IsAbsolute(const std::string& path) {
    if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return true;
    return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) != 0 &&
           path[1] == ':';
}

std::optional<Fault> ReadDescription(const toml::node& node, const std::string& key,
                                     const std::string& folder, MappedCard& card) {
    const auto* path = node.as_string();
    if (path == nullptr || path->get().empty())
        return Fault{node.source().begin, key, "expected the description file's path, a string"};
    // A relative path starts at the map's folder, not the working directory, so the map means the
    // same wherever the program is started.
    card.description = IsAbsolute(path->get()) ? path->get() : JoinPath(folder, path->get());
    if (std::string fault = world::LoadDescriptionFile(card.description.c_str(), card.world);
        !fault.empty()) {
        return Fault{node.source().begin, key, fault};
    }
    return std::nullopt;
}

std::optional<Fault> ReadCard(const toml::table& table, const std::string& prefix,
                              const std::string& folder, MappedCard& card) {
    // Both keys are optional: an empty section leaves the card with DefaultCard and no clock of
    // its own. An unknown key is refused, so a misspelt one cannot quietly leave a default in
    // place.
    for (const auto& [name, node] : table) {
        const std::string key = prefix + "." + std::string(name.str());
        if (name.str() == "description") {
            if (auto fault = ReadDescription(node, key, folder, card)) return fault;
        } else if (name.str() == "clock") {
            const auto* text = node.as_string();
            std::optional<ClockChoice> clock;
            // A value that is not a string leaves clock empty, so it gets the same message as a
            // text ReadClock refuses.
            if (text != nullptr) clock = ReadClock(text->get());
            if (!clock) {
                return Fault{node.source().begin, key,
                             "expected \"real\", \"virtual\" or \"scaled:N\" (N from 0.001 to "
                             "1000: card time runs N times as fast as real time)"};
            }
            card.clock = *clock;
        } else {
            return Fault{name.source().begin, key,
                         "unknown key (a card has description and clock)"};
        }
    }
    return std::nullopt;
}

// The first card that names a clock, or null.
const MappedCard* ClockSetter(const std::vector<MappedCard>& cards) {
    // ReadMap adds cards in file order, so the first found here is the first in the file. The
    // pointer is good only while the vector is unchanged.
    for (const MappedCard& card : cards)
        if (card.clock.given) return &card;
    return nullptr;
}

// Every card of one process runs on the one clock of the virtual card.
std::optional<Fault> CheckOneClock(const toml::table& cards_table,
                                   const std::vector<MappedCard>& cards) {
    const MappedCard* setter = ClockSetter(cards);
    if (setter == nullptr) return std::nullopt;
    const MappedCard& first = *setter;
    for (const MappedCard& card : cards) {
        // Mode and scale are compared, not the text: "scaled:2" and "scaled:2.0" agree, but
        // "scaled:1" and "real" do not, since their modes differ.
        if (!card.clock.given ||
            (card.clock.mode == first.clock.mode && card.clock.scale == first.clock.scale)) {
            continue;
        }
        // The node is there: given is set only when ReadCard has read this very key from this
        // table.
        const toml::node* where = cards_table[card.name]["clock"].node();
        return Fault{where->source().begin, "cards." + card.name + ".clock",
                     "\"" + card.clock.text + "\" differs from " + first.name + "'s \"" +
                         first.clock.text +
                         "\": the cards of one process share one clock, so a map names one"};
    }
    return std::nullopt;
}

// toml++ keeps a table's keys sorted; messages and the first card that names
// a clock go by the order of the file.
struct Entry {
    // Both pointers point into the parsed table and must not outlive it.
    const toml::key* name;
    const toml::node* node;
};

std::vector<Entry> InFileOrder(const toml::table& table) {
    std::vector<Entry> entries;
    for (const auto& [name, node] : table) entries.push_back({&name, &node});
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        // The column decides between keys on one line: 4:9 comes before 4:20, and both before 5:1.
        const toml::source_position& x = a.name->source().begin;
        const toml::source_position& y = b.name->source().begin;
        return x.line != y.line ? x.line < y.line : x.column < y.column;
    });
    return entries;
}

std::optional<Fault> ReadMap(const toml::table& root, const std::string& folder,
                             std::vector<MappedCard>& cards) {
    // Runs before the look-up of cards, so that a misspelt table name is reported and not taken
    // for a map of no cards.
    for (const auto& [name, node] : root) {
        if (name.str() != "cards")
            return Fault{name.source().begin, std::string(name.str()),
                         "unknown key (a card map has one table, cards)"};
    }
    const toml::node* cards_node = root.get("cards");
    if (cards_node == nullptr) return std::nullopt;  // a map of no cards
    const toml::table* cards_table = cards_node->as_table();
    if (cards_table == nullptr)
        return Fault{cards_node->source().begin, "cards", "expected a table"};
    for (const Entry& entry : InFileOrder(*cards_table)) {
        const toml::key& name = *entry.name;
        const toml::node& node = *entry.node;
        const std::string key = "cards." + std::string(name.str());
        if (std::optional<std::string> why = CheckName(name.str()))
            return Fault{name.source().begin, key, *why};
        const auto* table = node.as_table();
        if (table == nullptr)
            return Fault{node.source().begin, key, "expected a table (a [cards.NAME] section)"};
        // TOML itself refuses a key repeated exactly; this catches names such as "Kyn0" and
        // "KYN0", which Find could not tell apart. The fault points at the later one.
        for (const MappedCard& earlier : cards) {
            if (Lower(earlier.name) == Lower(name.str()))
                return Fault{name.source().begin, key,
                             "the name is mapped twice (as " + earlier.name +
                                 "; names match in any case, as the system's device names do)"};
        }
        MappedCard card;
        card.name = std::string(name.str());
        if (auto fault = ReadCard(*table, key, folder, card)) return fault;
        cards.push_back(std::move(card));
    }
    // Has to wait until all cards are read, since the first clock named may stand after cards that
    // name none.
    if (!cards.empty()) return CheckOneClock(*cards_table, cards);
    return std::nullopt;
}

bool Exists(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return static_cast<bool>(file);
}

// The map's path by the rule, or empty when there is none.
std::string FindMapFile() {
    // A path from the variable is returned without a check that it exists, so a wrong one is not
    // silently replaced by a map from the folders below. A variable set to nothing counts as
    // unset.
    if (const char* named = std::getenv(kCardMapVariable); named != nullptr && *named != '\0')
        return named;
    for (const std::string& folder : {ProgramFolder(), LibraryFolder()}) {
        if (folder.empty()) continue;
        std::string candidate = JoinPath(folder, kCardMapFileName);
        if (Exists(candidate)) return candidate;
    }
    return {};
}

std::string FolderOf(const std::string& path) {
    // "maps/cards.toml" gives "maps", a bare "cards.toml" gives an empty folder, and "/cards.toml"
    // gives "/", where cutting at position 0 would lose the root.
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

std::string ReadMapFile(const std::string& path, std::vector<MappedCard>& cards) {
    std::string text;
    if (std::string why = world::ReadWholeFile(path, text); !why.empty()) return why;
    return ParseCardMap(text, path, FolderOf(path), cards);
}

}  // namespace

std::string ParseCardMap(std::string_view text, std::string_view source, const std::string& folder,
                         std::vector<MappedCard>& cards) {
    // Reading into a local list keeps the caller's cards untouched when a fault turns up halfway.
    std::vector<MappedCard> read;
    std::string error =
        world::ParseTomlText(text, source, "a card map",
                             [&](const toml::table& root) { return ReadMap(root, folder, read); });
    if (error.empty()) cards = std::move(read);
    return error;
}

CardMap::CardMap() {
    path_ = FindMapFile();
    // The state stays Absent, which is not an error, unlike a map that was found and refused.
    if (path_.empty()) return;
    error_ = ReadMapFile(path_, cards_);
    if (error_.empty()) {
        state_ = State::InUse;
        return;
    }
    state_ = State::Refused;
    // With no cards, Find returns null for a refused map just as for an absent one; only Status
    // tells them apart.
    cards_.clear();
    std::fprintf(stderr, "kynvarlex-sim: the card map is refused, and no device opens: %s\n",
                 error_.c_str());
    std::fflush(stderr);
}

const CardMap& CardMap::Instance() {
    // The language runs this initialiser once even if several threads come together; the others
    // wait until the map is read.
    static const CardMap* const kMap = new CardMap;  // never destroyed: opens may come at exit
    return *kMap;
}

const MappedCard* CardMap::Find(const char* name) const noexcept {
    for (const MappedCard& card : cards_) {
        // Lengths are compared first, so the loop below stays inside both strings and "Kyn1" does
        // not match "Kyn10". The name must be a non-null, terminated string.
        if (card.name.size() != std::strlen(name)) continue;
        bool same = true;
        for (size_t i = 0; same && i < card.name.size(); ++i)
            same = std::tolower(static_cast<unsigned char>(card.name[i])) ==
                   std::tolower(static_cast<unsigned char>(name[i]));
        if (same) return &card;
    }
    return nullptr;
}

void CardMap::ApplyClockOnce(Clock& clock) const {
    // Once only, so that later opens do not undo a change made to the clock in between. One setter
    // speaks for all cards, because CheckOneClock refused any map whose clocks differ.
    std::call_once(clock_applied_, [&] {
        const MappedCard* setter = ClockSetter(cards_);
        if (setter == nullptr) return;  // no card names one: the clock stays as it is
        const ClockChoice& choice = setter->clock;
        switch (choice.mode) {
            case ClockChoice::Mode::Real:
                // The clock may have been made virtual or scaled before this open, so both
                // settings are put back.
                clock.UseVirtual(false);
                clock.SetScale(1.0);
                break;
            case ClockChoice::Mode::Virtual: clock.UseVirtual(true); break;
            case ClockChoice::Mode::Scaled:
                clock.UseVirtual(false);
                clock.SetScale(choice.scale);
                break;
        }
    });
}

}  // namespace kynsim
