// What the card's TOML files (card descriptions, the card map) share: toml++
// set up the one way the virtual card uses it, a fault with its place and key,
// its one-line report, the printable-ASCII check that runs before the parser,
// and reading a whole file.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#define TOML_HEADER_ONLY 1
#define TOML_ENABLE_FORMATTERS 0
// toml++ asserts on some malformed keys (such as "[=a]") that its parser then refuses with a
// proper error, as it does in release builds; a file must never stop the process, so its
// assertions stay off in every build. The fuzzer runs the parser under the sanitizers.
#define TOML_ASSERT(expr) static_cast<void>(0)
#include <toml++/toml.h>

namespace kynsim::world {

// A fault in a file, where it is.
struct TomlFault {
    toml::source_position where;
    std::string key;
    std::string message;
};

// "source:line:column: key: message", on one line whatever the message holds.
std::string DescribeFault(std::string_view source, const TomlFault& fault);

// These files are ASCII: keys, numbers, paths and comments. Anything else is refused before
// the parser sees it, which also keeps toml++ 3.3's Unicode tables (where some inputs reach an
// "unreachable" branch) out of the way of outside input. what names the file's kind for the
// message, e.g. "a card description".
std::optional<TomlFault> CheckPrintableAscii(std::string_view text, std::string_view what);

// Checks text (from source, a file of the kind what names) and parses it, then
// hands its root to read, which returns a fault or nothing. The first fault,
// parse error or exception comes back as its one-line report; nothing when the
// file was read whole.
template <typename Read>
std::string ParseTomlText(std::string_view text, std::string_view source, std::string_view what,
                          Read read) {
    try {
        if (std::optional<TomlFault> fault = CheckPrintableAscii(text, what))
            return DescribeFault(source, *fault);
        const toml::table root = toml::parse(text, source);
        if (std::optional<TomlFault> fault = read(root)) return DescribeFault(source, *fault);
        return {};
    } catch (const toml::parse_error& error) {
        return DescribeFault(source,
                             TomlFault{error.source().begin, "", std::string(error.description())});
    } catch (const std::exception& error) {
        return std::string(source) + ": " + error.what();
    }
}

// Reads the whole file into text; an empty result, or why it cannot be read.
std::string ReadWholeFile(const std::string& path, std::string& text);

}  // namespace kynsim::world
