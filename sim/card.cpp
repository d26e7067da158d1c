/*
 * Answers driver requests from plain state that the API sets: flags, positions, memory, queued
 * replies and free-space values. Handle takes the card's lock, lets the hook see the request,
 * counts it, applies any failure set for its code and only then lets Respond produce the answer.
 * Respond finds flag requests by arithmetic on the code and the others in a switch, and its output
 * goes through WriteOut, which keeps to the declared length. An unknown code fails with nothing
 * written.
 */
#include "card.h"

#include <algorithm>
#include <cstring>

namespace kynsim {

namespace {

constexpr char kDefaultDriverVersion[] = "Kynvarlex virtual card driver 1.0";
constexpr int32_t kDefaultCommandSpace = 1024;
constexpr int32_t kDefaultBulkSpace = 500000;

// A word that the input does not hold completely reads as 0. The copy goes through memcpy because
// the input bytes need not be aligned for a uint32_t.
uint32_t InputWord(const uint8_t* input, uint32_t input_length, uint32_t index) {
    uint32_t word = 0;
    if (input != nullptr && input_length >= (index + 1) * 4)
        std::memcpy(&word, input + index * 4, 4);
    return word;
}

// Writes as much of bytes as the declared output holds.
Answer WriteOut(const void* bytes, size_t length, uint8_t* output, uint32_t output_length) {
    const uint32_t count = static_cast<uint32_t>(std::min<size_t>(length, output_length));
    // An output that is absent or too short is no failure: the request succeeds and bytes_written
    // tells how much was delivered.
    if (output == nullptr || count == 0) return {true, 0};
    std::memcpy(output, bytes, count);
    return {true, count};
}

Answer WriteWord(uint32_t word, uint8_t* output, uint32_t output_length) {
    return WriteOut(&word, sizeof word, output, output_length);
}

// Neighbouring flag codes lie 4 apart, so the distance from the first one divided by 4 is the
// index into flags: a code 8 above it gives 2. Codes between the steps or outside the range give
// -1.
int FlagIndexOfRead(uint32_t code) {
    return code >= KYN_IOCTL_GET_CONTROLLER_FLAGS && code <= KYN_IOCTL_GET_SLIP_FLAGS &&
                   (code - KYN_IOCTL_GET_CONTROLLER_FLAGS) % 4 == 0
               ? static_cast<int>((code - KYN_IOCTL_GET_CONTROLLER_FLAGS) / 4)
               : -1;
}

int FlagIndexOfClear(uint32_t code) {
    return code >= KYN_IOCTL_CLEAR_CONTROLLER_FLAGS && code <= KYN_IOCTL_CLEAR_SLIP_FLAGS &&
                   (code - KYN_IOCTL_CLEAR_CONTROLLER_FLAGS) % 4 == 0
               ? static_cast<int>((code - KYN_IOCTL_CLEAR_CONTROLLER_FLAGS) / 4)
               : -1;
}

// The register requests name a byte offset and a count of words; both must lie
// inside the shared memory.
bool RegisterSpan(const uint8_t* input, uint32_t input_length, size_t memory_size, uint32_t& offset,
                  uint32_t& bytes) {
    // The two words must be present here, since InputWord would turn missing ones into offset 0
    // and count 0, which is a valid span.
    if (input_length < 8) return false;
    offset = InputWord(input, input_length, 0);
    // The product and the sum are formed in 64 bits. In 32 bits a count of 0x40000000 words would
    // wrap to 0 bytes and pass the check.
    const uint64_t wide = uint64_t{InputWord(input, input_length, 1)} * 4;
    if (uint64_t{offset} + wide > memory_size) return false;
    bytes = static_cast<uint32_t>(wide);
    return true;
}

}  // namespace

Card::Card(std::string name) : memory(KYN_SIM_MEMORY_SIZE, 0), name_(std::move(name)) {
    values = {kDefaultCommandSpace, kDefaultBulkSpace, 0};
    // The copy includes the terminator, and the rest of the array is already zero from its
    // initializer.
    std::memcpy(driver_version.data(), kDefaultDriverVersion, sizeof kDefaultDriverVersion);
}

bool Card::ConsumeFailure(uint32_t code) {
    const auto rule = failures.find(code);
    // A count of 0 is a used-up rule and lets requests through. A positive count falls by one with
    // each failure, so 2 fails the next two requests; a negative one is never lowered and fails
    // every time.
    if (rule == failures.end() || rule->second == 0) return false;
    if (rule->second > 0) --rule->second;
    return true;
}

Answer Card::Handle(uint32_t code, const uint8_t* input, uint32_t input_length, uint8_t* output,
                    uint32_t output_length) {
    std::lock_guard lock(mutex_);
    if (hook != nullptr) {
        // The counts are those before this request, so the first request of a code shows 0.
        const KynSimRequest request{name_.c_str(), code,          input,
                                    input_length,  output_length, code_counts_[code],
                                    request_count_};
        // The hook runs before the failure check and the answer, so what it changes on the card
        // through the API already applies to this request.
        hook(hook_context, &request);
    }
    ++code_counts_[code];
    ++request_count_;
    // A request made to fail has still been counted, and its output stays untouched.
    if (ConsumeFailure(code)) return {false, 0};
    return Respond(code, input, input_length, output, output_length);
}

Answer Card::Respond(uint32_t code, const uint8_t* input, uint32_t input_length, uint8_t* output,
                     uint32_t output_length) {
    if (const int flag = FlagIndexOfRead(code); flag >= 0) {
        return WriteWord(flags[static_cast<size_t>(flag)], output, output_length);
    }
    if (const int flag = FlagIndexOfClear(code); flag >= 0) {
        if (input_length < 4) return {false, 0};
        // Bits set in the input are cleared and the others stay: flags 0b1011 with input 0b0011
        // leave 0b1000.
        flags[static_cast<size_t>(flag)] &= ~InputWord(input, input_length, 0);
        return {true, 0};
    }
    switch (code) {
        case KYN_IOCTL_SEND_COMMAND: {
            // The count is the characters before the terminator, cut to one byte.
            const char* text = reinterpret_cast<const char*>(input);
            size_t length = input == nullptr ? 0 : strnlen(text, input_length);
            // The cap applies before the cut to one byte, so 300 characters under a cap of 260 are
            // reported as 4.
            if (accepted_cap >= 0) length = std::min(length, static_cast<size_t>(accepted_cap));
            const auto count = static_cast<uint8_t>(length & 0xFF);
            return WriteOut(&count, 1, output, output_length);
        }
        case KYN_IOCTL_SEND_QUERY: {
            if (replies.empty()) {
                const uint8_t empty = 0;
                return WriteOut(&empty, 1, output, output_length);
            }
            // The reply leaves the queue whole, so what does not fit into the output is lost to
            // the next query.
            const std::vector<uint8_t> reply = std::move(replies.front());
            replies.pop_front();
            return WriteOut(reply.data(), reply.size(), output, output_length);
        }
        case KYN_IOCTL_GET_DRIVER_VERSION:
            return WriteOut(driver_version.data(), driver_version.size(), output, output_length);
        case KYN_IOCTL_READ_POSITIONS:
            return WriteOut(positions.data(), sizeof positions, output, output_length);
        case KYN_IOCTL_READ_REGISTERS: {
            uint32_t offset = 0, bytes = 0;
            if (!RegisterSpan(input, input_length, memory.size(), offset, bytes)) return {false, 0};
            return WriteOut(memory.data() + offset, bytes, output, output_length);
        }
        case KYN_IOCTL_WRITE_REGISTERS: {
            uint32_t offset = 0, bytes = 0;
            // RegisterSpan runs first and guarantees at least 8 bytes of input, so the subtraction
            // cannot wrap below zero.
            if (!RegisterSpan(input, input_length, memory.size(), offset, bytes) ||
                input_length - 8 < bytes) {
                return {false, 0};
            }
            std::memcpy(memory.data() + offset, input + 8, bytes);
            return {true, 0};
        }
        case KYN_IOCTL_GET_COMMAND_SPACE:
            return WriteWord(static_cast<uint32_t>(values[KYN_SIM_COMMAND_SPACE]), output,
                             output_length);
        case KYN_IOCTL_GET_BULK_SPACE:
            return WriteWord(static_cast<uint32_t>(values[KYN_SIM_BULK_SPACE]), output,
                             output_length);
        case KYN_IOCTL_GET_BUFFER_SELECTION:
            return WriteWord(static_cast<uint32_t>(values[KYN_SIM_BUFFER_SELECTION]), output,
                             output_length);
        case KYN_IOCTL_SEND_BULK_BLOCK: {
            // The count goes out in as many bytes as the request declares.
            uint32_t accepted = input_length;
            if (bulk_cap >= 0) accepted = std::min(accepted, static_cast<uint32_t>(bulk_cap));
            return WriteWord(accepted, output, output_length);
        }
        default: return {false, 0};
    }
}

}  // namespace kynsim
