// Position readback: motor and encoder positions from the driver's position
// block, absolute-encoder positions from the card's shared memory. Each call
// is one driver request and no pause, so these are the ones to poll with.
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "channel/arguments.h"
#include "channel/axes.h"
#include "channel/driver.h"
#include "channel/export.h"
#include "channel/result.h"

namespace {

using kyn::PositionBlock;
using kyn::ResultCode;

// Which half of the block a reader takes.
using BlockHalf = int32_t (PositionBlock::*)[kyn::kAxisCount];
constexpr BlockHalf kMotor = &PositionBlock::motor;
constexpr BlockHalf kEncoder = &PositionBlock::encoder;

constexpr uint32_t AxisBitOfIndex(int index) noexcept { return uint32_t{1} << index; }

// Reads the block; the caller writes nothing unless this succeeds, so a failed
// request leaves every output slot as it was. The block starts zeroed so that
// a driver delivering less than the block reads as 0, never as stack content.
bool ReadBlock(KynHandle handle, PositionBlock& block) noexcept {
    block = PositionBlock{};
    return kyn::ReadPositionBlock(handle, block);
}

ResultCode ReadAxisPosition(KynHandle handle, int32_t axis, BlockHalf half,
                            int32_t* position) noexcept {
    const int index = kyn::AxisIndexOf(axis);
    if (index < 0) return kyn::InvalidAxis;
    if (!kyn::AllGiven(position)) return kyn::InvalidParameter;
    PositionBlock block;
    if (!ReadBlock(handle, block)) return kyn::CommandFailed;
    *position = (block.*half)[index];
    return kyn::Success;
}

// Copies the slots of mask from one half of a fresh reading.
ResultCode ReadMaskedPositions(KynHandle handle, uint32_t mask, BlockHalf half,
                               int32_t* values) noexcept {
    if (!kyn::AllGiven(values)) return kyn::InvalidParameter;
    PositionBlock block;
    if (!ReadBlock(handle, block)) return kyn::CommandFailed;
    for (int i = 0; i < kyn::kAxisCount; ++i)
        if ((mask & AxisBitOfIndex(i)) != 0) values[i] = (block.*half)[i];
    return kyn::Success;
}

ResultCode ReadSelectedPositions(KynHandle handle, uint32_t mask, BlockHalf half,
                                 int32_t* values) noexcept {
    if (!kyn::IsValidMask(mask)) return kyn::InvalidAxis;
    return ReadMaskedPositions(handle, mask, half, values);
}

// The ten absolute-encoder words. The area starts zeroed and the request's
// outcome is not looked at, so a failed request reads as 0 on every axis.
struct AbsoluteWords {
    uint32_t word[kyn::kAxisCount] = {};
};

AbsoluteWords ReadAbsoluteWords(KynHandle handle) noexcept {
    AbsoluteWords words;
    kyn::ReadRegisters(handle, kyn::kRegAbsEncoders, kyn::kAxisCount, words.word);
    return words;
}

}  // namespace

extern "C" {

KYN_EXPORT KynResultCode KYN_CALL GetKynAxisMotorPosition(KynHandle handle, int32_t axis,
                                                          int32_t* position) {
    return ReadAxisPosition(handle, axis, kMotor, position);
}

KYN_EXPORT KynResultCode KYN_CALL GetKynAxisEncoderPosition(KynHandle handle, int32_t axis,
                                                            int32_t* position) {
    return ReadAxisPosition(handle, axis, kEncoder, position);
}

KYN_EXPORT KynResultCode KYN_CALL GetSelectedKynMotorPositions(KynHandle handle, uint32_t mask,
                                                               int32_t* values) {
    return ReadSelectedPositions(handle, mask, kMotor, values);
}

KYN_EXPORT KynResultCode KYN_CALL GetSelectedKynEncoderPositions(KynHandle handle, uint32_t mask,
                                                                 int32_t* values) {
    return ReadSelectedPositions(handle, mask, kEncoder, values);
}

KYN_EXPORT KynResultCode KYN_CALL GetMotorPositions(KynHandle handle, int32_t* values) {
    return ReadMaskedPositions(handle, kyn::kAllAxesMask, kMotor, values);
}

KYN_EXPORT KynResultCode KYN_CALL GetEncoderPositions(KynHandle handle, int32_t* values) {
    return ReadMaskedPositions(handle, kyn::kAllAxesMask, kEncoder, values);
}

// Both halves of one reading, interleaved per axis: motor, encoder, motor, ...
KYN_EXPORT KynResultCode KYN_CALL GetPositionData(KynHandle handle, int32_t* pairs) {
    if (!kyn::AllGiven(pairs)) return kyn::InvalidParameter;
    PositionBlock block;
    if (!ReadBlock(handle, block)) return kyn::CommandFailed;
    for (size_t i = 0; i < std::size(block.motor); ++i) {
        pairs[2 * i] = block.motor[i];
        pairs[2 * i + 1] = block.encoder[i];
    }
    return kyn::Success;
}

// The single-axis form reads all ten words too and picks its own.
KYN_EXPORT KynResultCode KYN_CALL GetKynAxisAbsoluteEncoderPosition(KynHandle handle, int32_t axis,
                                                                    int32_t* position) {
    const int index = kyn::AxisIndexOf(axis);
    if (index < 0) return kyn::InvalidAxis;
    if (!kyn::AllGiven(position)) return kyn::InvalidParameter;
    *position = static_cast<int32_t>(ReadAbsoluteWords(handle).word[index]);
    return kyn::Success;
}

KYN_EXPORT KynResultCode KYN_CALL GetAbsoluteEncoderPositions(KynHandle handle, int32_t* values) {
    if (!kyn::AllGiven(values)) return kyn::InvalidParameter;
    const AbsoluteWords words = ReadAbsoluteWords(handle);
    for (int i = 0; i < kyn::kAxisCount; ++i) values[i] = static_cast<int32_t>(words.word[i]);
    return kyn::Success;
}

}  // extern "C"
