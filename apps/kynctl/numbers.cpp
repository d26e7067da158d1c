/*
 * Builds two CLI11 validators that rewrite an argument's text before it is converted: one drops
 * leading zeros from decimal numbers, the other turns level words into 1 or 0.
 */
#include "numbers.h"

#include <cctype>
#include <map>
#include <string>

namespace kynctl {

CLI::Validator Decimal() {
    return CLI::Validator(
        [](std::string& text) {
            const size_t digits = text.find_first_not_of("+-");
            if (digits == std::string::npos || text.compare(digits, 2, "0x") == 0 ||
                text.compare(digits, 2, "0X") == 0) {
                return std::string();
            }
            size_t first = digits;
            // Stops at the last digit, so a zero survives: "-007" becomes "-7" and "000" becomes
            // "0".
            while (first + 1 < text.size() && text[first] == '0' &&
                   std::isdigit(static_cast<unsigned char>(text[first + 1])) != 0) {
                ++first;
            }
            text.erase(digits, first - digits);
            return std::string();
        },
        "");
}

CLI::Validator Level() {
    static const std::map<std::string, std::string> kLevels{
        {"1", "1"}, {"0", "0"}, {"on", "1"}, {"off", "0"}, {"high", "1"}, {"low", "0"}};
    return CLI::CheckedTransformer(kLevels, CLI::ignore_case).description("1|0|on|off|high|low");
}

}  // namespace kynctl
