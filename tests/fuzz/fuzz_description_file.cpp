// Card description files of any content, parsed from memory as the loader parses a file's
// text once it has read it: every input gives a card described or one line of error, never a
// crash, and a refused one leaves the description as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "world/description.h"
#include "world/description_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using kynsim::world::CardDescription;
    // A description no file gives, so that a half-written one shows.
    CardDescription description{};
    std::memset(static_cast<void*>(&description), 0xA5, sizeof description);  // every byte
    const CardDescription before = description;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string error = kynsim::world::ParseDescription(text, "fuzz.toml", description);
    if (error.empty()) return 0;
    if (std::memcmp(&before, &description, sizeof before) != 0) std::abort();  // nothing half-set
    if (error.find('\n') != std::string::npos) std::abort();                   // one line
    if (error.rfind("fuzz.toml", 0) != 0) std::abort();                        // it names the file
    return 0;
}
