/*
 * Helpers around the TOML parser: one loads a file's bytes, one finds the first byte outside the
 * allowed set, and one renders a fault as a single line.
 */
#include "toml_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kynsim::world {

std::string DescribeFault(std::string_view source, const TomlFault& fault) {
    std::ostringstream line;
    line << source << ':' << fault.where.line << ':' << fault.where.column << ": ";
    // Faults that belong to no key, such as those of the ASCII check, leave this part out.
    if (!fault.key.empty()) line << fault.key << ": ";
    // toml++ quotes what it saw, a line break too: the message stays one line.
    for (const char c : fault.message) {
        if (c == '\n') {
            line << "\\n";
        } else if (c == '\r') {
            line << "\\r";
        } else {
            line << c;
        }
    }
    return line.str();
}

std::optional<TomlFault> CheckPrintableAscii(std::string_view text, std::string_view what) {
    toml::source_position where{1, 1};
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and slip past the first
        // comparison.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7F) {
            return TomlFault{where, "",
                             "only printable ASCII text is allowed in " + std::string(what)};
        }
        // Only a line feed starts a new line; a tab or carriage return counts as one column.
        if (c == '\n') {
            ++where.line;
            where.column = 1;
        } else {
            ++where.column;
        }
    }
    return std::nullopt;
}

std::string ReadWholeFile(const std::string& path, std::string& text) {
    // Binary mode keeps line endings as stored. If opening fails, text keeps its old content.
    std::ifstream file(path, std::ios::binary);
    if (!file) return path + ": cannot be read: " + std::strerror(errno);
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (file.bad()) return path + ": cannot be read: " + std::strerror(errno);
    return {};
}

}  // namespace kynsim::world
