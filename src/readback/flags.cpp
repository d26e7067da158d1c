// The driver's four flag words: whole-word readers, clear calls and the
// per-axis tests. One driver request each, no pause, and the request's outcome
// is never looked at: a refused read delivers the word's starting value, 0.
#include <cstdint>

#include "channel/arguments.h"
#include "channel/axes.h"
#include "channel/driver.h"
#include "channel/export.h"
#include "channel/result.h"
#include "readback/flag_words.h"

namespace {

using kyn::ResultCode;
using kyn::readback::FlagWord;
using kyn::readback::ReadFlags;

ResultCode StoreFlags(KynHandle handle, FlagWord which, uint32_t* flags) noexcept {
    if (!kyn::AllGiven(flags)) return kyn::InvalidParameter;
    *flags = ReadFlags(handle, which);
    return kyn::Success;
}

// Done, limit and slip masks name axes; the controller mask is the driver's
// own business and passes unchecked.
ResultCode ClearFlags(KynHandle handle, FlagWord which, uint32_t mask) noexcept {
    const kyn::readback::FlagRequests& requests = kyn::readback::RequestsOf(which);
    if (requests.clear_mask_names_axes && !kyn::IsValidClearMask(mask)) return kyn::InvalidAxis;
    kyn::ClearFlagWord(handle, requests.clear, mask);
    return kyn::Success;
}

ResultCode StoreAxisFlag(KynHandle handle, int32_t axis, FlagWord which, int32_t* flag) noexcept {
    if (!kyn::IsSingleAxis(axis)) return kyn::InvalidAxis;
    if (!kyn::AllGiven(flag)) return kyn::InvalidParameter;
    *flag = kyn::readback::HasAxisBit(ReadFlags(handle, which), axis) ? 1 : 0;
    return kyn::Success;
}

}  // namespace

extern "C" {

KYN_EXPORT KynResultCode KYN_CALL GetAllKynDoneFlags(KynHandle handle, uint32_t* flags) {
    return StoreFlags(handle, FlagWord::Done, flags);
}

// The one reader whose result is the word itself, so a caller can test the
// result for "any limit hit" without looking at the output. A missing word
// returns InvalidParameter like every other reader; as a word it shows limits
// hit, never none.
KYN_EXPORT uint32_t KYN_CALL GetAllKynLimitFlags(KynHandle handle, uint32_t* flags) {
    if (!kyn::AllGiven(flags)) return kyn::InvalidParameter;
    *flags = ReadFlags(handle, FlagWord::Limit);
    return *flags;
}

KYN_EXPORT KynResultCode KYN_CALL GetAllKynSlipFlags(KynHandle handle, uint32_t* flags) {
    return StoreFlags(handle, FlagWord::Slip, flags);
}

KYN_EXPORT KynResultCode KYN_CALL GetKynControllerFlags(KynHandle handle, uint32_t* flags) {
    return StoreFlags(handle, FlagWord::Controller, flags);
}

KYN_EXPORT KynResultCode KYN_CALL ClrKynDoneFlags(KynHandle handle, uint32_t mask) {
    return ClearFlags(handle, FlagWord::Done, mask);
}

KYN_EXPORT KynResultCode KYN_CALL ClrKynLimitFlags(KynHandle handle, uint32_t mask) {
    return ClearFlags(handle, FlagWord::Limit, mask);
}

KYN_EXPORT KynResultCode KYN_CALL ClrKynSlipFlags(KynHandle handle, uint32_t mask) {
    return ClearFlags(handle, FlagWord::Slip, mask);
}

KYN_EXPORT KynResultCode KYN_CALL ClrKynControllerFlags(KynHandle handle, uint32_t mask) {
    return ClearFlags(handle, FlagWord::Controller, mask);
}

KYN_EXPORT KynResultCode KYN_CALL GetKynAxisDoneFlag(KynHandle handle, int32_t axis,
                                                     int32_t* flag) {
    return StoreAxisFlag(handle, axis, FlagWord::Done, flag);
}

KYN_EXPORT KynResultCode KYN_CALL GetKynAxisLimitFlag(KynHandle handle, int32_t axis,
                                                      int32_t* flag) {
    return StoreAxisFlag(handle, axis, FlagWord::Limit, flag);
}

KYN_EXPORT KynResultCode KYN_CALL GetKynAxisSlipFlag(KynHandle handle, int32_t axis,
                                                     int32_t* flag) {
    return StoreAxisFlag(handle, axis, FlagWord::Slip, flag);
}

}  // extern "C"

KYN_SECOND_NAME(GetDoneFlags, GetAllKynDoneFlags)
KYN_SECOND_NAME(GetLimitFlags, GetAllKynLimitFlags)
KYN_SECOND_NAME(GetSlipFlags, GetAllKynSlipFlags)
KYN_SECOND_NAME(GetStatusFlags, GetKynControllerFlags)
KYN_SECOND_NAME(ClrDoneFlags, ClrKynDoneFlags)
KYN_SECOND_NAME(ClrLimitFlags, ClrKynLimitFlags)
KYN_SECOND_NAME(ClrSlipFlags, ClrKynSlipFlags)
KYN_SECOND_NAME(ClrStatusFlags, ClrKynControllerFlags)
