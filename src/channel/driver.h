// The card driver's control interface: request codes, buffer layouts, shared
// memory offsets, and one small function per kind of request. Fields are 32-bit
// little-endian; the byte count a request returns is never examined.
#pragma once

#include <cstdint>

#include "kynvarlex.h"

namespace kyn {

enum class Ioctl : uint32_t {
    SendCommand = 0x830020C0u,
    SendQuery = 0x830020C4u,
    GetDriverVersion = 0x830020DCu,
    ReadPositions = 0x83002198u,
    ReadRegisters = 0x8300220Cu,
    WriteRegisters = 0x83002210u,
    GetCommandSpace = 0x8300221Cu,
    GetBulkSpace = 0x8300224Cu,
    SendBulkBlock = 0x83002250u,
    GetBufferSelection = 0x83002254u,
    GetControllerFlags = 0x830022C0u,
    GetDoneFlags = 0x830022C4u,
    GetLimitFlags = 0x830022C8u,
    GetSlipFlags = 0x830022CCu,
    ClearControllerFlags = 0x830022D0u,
    ClearDoneFlags = 0x830022D4u,
    ClearLimitFlags = 0x830022D8u,
    ClearSlipFlags = 0x830022DCu,
};

// Byte offsets in the card's shared memory.
inline constexpr uint32_t REG_LIMIT_INPUTS = 64;
inline constexpr uint32_t REG_HOME_INPUTS = 68;
inline constexpr uint32_t REG_STATE = 72;            // low three bits 4 once a reset is done
inline constexpr uint32_t REG_CONTROL = 76;          // 2 stops, 4 resets; 0x20000 once stopped
inline constexpr uint32_t REG_ABS_ENCODERS = 13600;  // ten words, X to K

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
