// One virtual card: the driver's side of it. It answers every request with the
// driver's buffer layouts and never writes more than the declared output.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kynsim.h"

namespace kynsim {

struct Answer {
    bool success = false;
    uint32_t bytes_written = 0;
};

class Card {
public:
    explicit Card(std::string name);

    const std::string& Name() const noexcept { return name_; }

    // Answers one request: runs the hook, then any fault, then the driver.
    Answer Handle(uint32_t code, const uint8_t* input, uint32_t input_length, uint8_t* output,
                  uint32_t output_length);

    // Everything the API sets and reads, under the card's lock. The lock is
    // recursive so that a hook, which runs under it, may call the API.
    std::recursive_mutex& Lock() noexcept { return mutex_; }

    std::array<uint32_t, 4> flags{};
    std::array<int32_t, 20> positions{};
    std::vector<uint8_t> memory;
    std::array<int32_t, 3> values{};
    std::array<char, 80> driver_version{};
    std::deque<std::vector<uint8_t>> replies;
    std::map<uint32_t, int32_t> failures;  // code -> requests left to fail, or KYN_SIM_ALWAYS
    int32_t accepted_cap = -1;
    int32_t bulk_cap = -1;
    KynSimHook hook = nullptr;
    void* hook_context = nullptr;
    bool open = false;

private:
    bool ConsumeFailure(uint32_t code);
    Answer Respond(uint32_t code, const uint8_t* input, uint32_t input_length, uint8_t* output,
                   uint32_t output_length);

    std::string name_;
    std::recursive_mutex mutex_;
    std::map<uint32_t, uint32_t> code_counts_;
    uint32_t request_count_ = 0;
};

}  // namespace kynsim
