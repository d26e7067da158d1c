// Card description files of any content, parsed from memory as the loader parses a file's
// text once it has read it: every input gives a card described or one line of error, never a
// crash, and a refused one leaves the description as it was.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "world/description.h"
#include "world/description_file.h"

namespace {

using kynsim::world::AxisDescription;
using kynsim::world::CardDescription;
using kynsim::world::IoDescription;

// Field by field, as the struct has padding that a byte comparison would read.
bool Same(const AxisDescription& a, const AxisDescription& b) {
    return a.has_limits == b.has_limits && a.reverse_limit == b.reverse_limit &&
           a.forward_limit == b.forward_limit && a.has_home == b.has_home && a.home == b.home &&
           a.home_width == b.home_width && a.index_pitch == b.index_pitch &&
           a.index_offset == b.index_offset && a.encoder_ratio[0] == b.encoder_ratio[0] &&
           a.encoder_ratio[1] == b.encoder_ratio[1] && a.slip == b.slip &&
           a.max_velocity == b.max_velocity && a.absolute_offset == b.absolute_offset &&
           a.hold_error_limit == b.hold_error_limit;
}

bool Same(const IoDescription& a, const IoDescription& b) {
    return a.inputs_high == b.inputs_high && a.inputs_low == b.inputs_low &&
           std::equal(std::begin(a.loopback), std::end(a.loopback), std::begin(b.loopback));
}

bool Same(const CardDescription& a, const CardDescription& b) {
    return std::equal(
               a.axes.begin(), a.axes.end(), b.axes.begin(),
               [](const AxisDescription& x, const AxisDescription& y) { return Same(x, y); }) &&
           Same(a.io, b.io);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A description no file gives, so that a half-written one shows.
    CardDescription description{};
    std::memset(static_cast<void*>(&description), 0xA5, sizeof description);  // every byte
    const CardDescription before = description;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string error = kynsim::world::ParseDescription(text, "fuzz.toml", description);
    if (error.empty()) return 0;
    if (!Same(before, description)) std::abort();             // nothing half-set
    if (error.find('\n') != std::string::npos) std::abort();  // one line
    if (error.rfind("fuzz.toml", 0) != 0) std::abort();       // it names the file
    return 0;
}
