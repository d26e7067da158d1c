/*
 * Turns axis expressions typed on the command line into lists of axis indices, and such lists into
 * letters, axis sets and bit masks. ParseAxes does the reading, and AxisExpression runs the same
 * parser as an option check, so text that passes the check parses again later without an error.
 * Lists keep the order written; sets and masks lose it.
 */
#include "axes.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace kynctl {

namespace {

int IndexOfLetter(std::string_view item) {
    if (item.size() != 1) return -1;
    // std::toupper takes values in the range of unsigned char, so a negative char has to be cast
    // first.
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(item[0])));
    const auto* found = std::find(kAxisLetters.begin(), kAxisLetters.end(), letter);
    return found == kAxisLetters.end() ? -1 : static_cast<int>(found - kAxisLetters.begin());
}

bool IsAll(std::string_view text) {
    return text.size() == 3 && std::tolower(static_cast<unsigned char>(text[0])) == 'a' &&
           std::tolower(static_cast<unsigned char>(text[1])) == 'l' &&
           std::tolower(static_cast<unsigned char>(text[2])) == 'l';
}

}  // namespace

std::vector<int> ParseAxes(std::string_view text) {
    std::vector<int> axes;
    if (IsAll(text)) {
        for (int i = 0; i < static_cast<int>(kAxisLetters.size()); ++i) axes.push_back(i);
        return axes;
    }
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        // At the last item comma is npos and substr cuts the overlong count to what is left: "X,Y"
        // gives "X" from 0, then "Y" from 2.
        const std::string_view item = text.substr(start, comma - start);
        const int index = IndexOfLetter(item);
        if (index < 0) {
            throw std::invalid_argument("unknown axis '" + std::string(item) +
                                        "' (name X Y Z T U V R S W K, a list such as X,Y,Z, "
                                        "or all)");
        }
        // Indices are compared, not characters, so "x,X" counts as a duplicate.
        if (std::find(axes.begin(), axes.end(), index) != axes.end()) {
            throw std::invalid_argument("axis " +
                                        std::string(1, kAxisLetters[static_cast<size_t>(index)]) +
                                        " is named twice");
        }
        axes.push_back(index);
        if (comma == std::string_view::npos) break;
        // After a trailing comma start equals the text's size, which substr still accepts;
        // IndexOfLetter then refuses the empty item.
        start = comma + 1;
    }
    return axes;
}

kyn::Axes AxesOf(const std::vector<int>& axes) {
    kyn::Axes set;
    for (int index : axes) set = set | AxisAt(index);
    return set;
}

uint32_t MaskOf(const std::vector<int>& axes) { return AxesOf(axes).mask(); }

std::string LettersOf(const std::vector<int>& axes) {
    std::string letters;
    for (int index : axes) {
        if (!letters.empty()) letters += ',';
        letters += kAxisLetters[static_cast<size_t>(index)];
    }
    return letters;
}

CLI::Validator AxisExpression() {
    return CLI::Validator(
        [](std::string& text) {
            try {
                ParseAxes(text);
            } catch (const std::invalid_argument& error) {
                return std::string(error.what());
            }
            // An empty string tells CLI11 that the text is valid.
            return std::string();
        },
        "AXES");
}

}  // namespace kynctl
