// The card driver's control interface: one small function per kind of request
// (the requests, their layouts and the shared-memory offsets are listed in
// driver_requests.h). Fields are 32-bit little-endian; the byte count a
// request returns is never examined.
#pragma once

#include <cstdint>

#include "channel/driver_requests.h"
#include "kynvarlex.h"

namespace kyn {

// Motor positions X to K, then encoder positions X to K.
struct PositionBlock {
    int32_t motor[10];
    int32_t encoder[10];
};
static_assert(sizeof(PositionBlock) == 80);

// One device-control request on the caller's handle; returns its success value.
bool Request(KynHandle handle, Ioctl code, const void* input, uint32_t input_length, void* output,
             uint32_t output_length) noexcept;

// Reads one of the four flag words. The word starts at 0, so a refused read
// gives 0; the request's outcome is not examined.
uint32_t ReadFlagWord(KynHandle handle, Ioctl code) noexcept;

// Clears the flags of mask in one of the four flag words; outcome not examined.
void ClearFlagWord(KynHandle handle, Ioctl code, uint32_t mask) noexcept;

// Reads the position block; false when the request fails.
bool ReadPositionBlock(KynHandle handle, PositionBlock& block) noexcept;

// Reads count words of shared memory from offset into words; returns the
// request's success value, which most callers ignore.
bool ReadRegisters(KynHandle handle, uint32_t offset, uint32_t count, uint32_t* words) noexcept;

// Writes one word of shared memory; returns the request's success value.
bool WriteRegister(KynHandle handle, uint32_t offset, uint32_t value) noexcept;

// Reads one of the single 32-bit values (command space, bulk space, buffer
// selection) into value; returns the request's success value.
bool ReadDriverValue(KynHandle handle, Ioctl code, int32_t& value) noexcept;

}  // namespace kyn
