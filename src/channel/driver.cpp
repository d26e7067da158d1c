/*
 * Each helper lays out its arguments as its request expects and sends them through Request, the
 * one function here that calls the platform layer; no state is kept between calls.
 */
#include "channel/driver.h"

#include "platform/platform.h"

namespace kyn {

bool Request(KynHandle handle, Ioctl code, const void* input, uint32_t input_length, void* output,
             uint32_t output_length) noexcept {
    return platform::DeviceControl(handle, static_cast<uint32_t>(code), input, input_length, output,
                                   output_length);
}

uint32_t ReadFlagWord(KynHandle handle, Ioctl code) noexcept {
    uint32_t word = 0;
    Request(handle, code, nullptr, 0, &word, sizeof word);
    return word;
}

void ClearFlagWord(KynHandle handle, Ioctl code, uint32_t mask) noexcept {
    Request(handle, code, &mask, sizeof mask, nullptr, 0);
}

bool ReadPositionBlock(KynHandle handle, PositionBlock& block) noexcept {
    return Request(handle, Ioctl::ReadPositions, nullptr, 0, &block, sizeof block);
}

bool ReadRegisters(KynHandle handle, uint32_t offset, uint32_t count, uint32_t* words) noexcept {
    const uint32_t input[2] = {offset, count};
    // The output length is in bytes, so words needs room for count entries: the ten words at
    // kRegAbsEncoders take 40 bytes.
    return Request(handle, Ioctl::ReadRegisters, input, sizeof input, words, count * 4);
}

bool WriteRegister(KynHandle handle, uint32_t offset, uint32_t value) noexcept {
    // The middle 1 is the count of words that follow, as SpanAndWords requires, giving 12 bytes.
    const uint32_t input[3] = {offset, 1, value};
    return Request(handle, Ioctl::WriteRegisters, input, sizeof input, nullptr, 0);
}

bool ReadDriverValue(KynHandle handle, Ioctl code, int32_t& value) noexcept {
    // Unlike ReadFlagWord, nothing presets value here, so a caller that ignores the result must
    // initialise it first.
    return Request(handle, code, nullptr, 0, &value, sizeof value);
}

}  // namespace kyn
