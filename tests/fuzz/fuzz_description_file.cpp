// Card description files of any content: the loader must answer every one with a card
// described or one line of error, never crash, and leave the card as it was on an error.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kynsim.h"

namespace {

constexpr char kCard[] = "simfuzzdescription";

// One file of this process's own, rewritten for each input.
const std::string& Path() {
    static const std::string path = [] {
        KynSimCreateCard(kCard);
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir != nullptr ? dir : "/tmp") + "/kyn_fuzz_description_" +
               std::to_string(getpid()) + ".toml";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(Path().c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    KynSimAxisDescription before{};
    KynSimGetAxisDescription(kCard, KYN_AXIS_X, &before);
    char error[160];
    std::memset(error, 'x', sizeof error);
    const int32_t loaded = KynSimLoadDescription(kCard, Path().c_str(), error, sizeof error);
    if (std::memchr(error, '\0', sizeof error) == nullptr) std::abort();  // always terminated
    if (!loaded) {
        KynSimAxisDescription after{};
        KynSimGetAxisDescription(kCard, KYN_AXIS_X, &after);
        if (std::memcmp(&before, &after, sizeof before) != 0) std::abort();  // nothing half-set
        if (error[0] == '\0') std::abort();  // a refusal always says why
    }
    return 0;
}
