// Sixteen moves of several axes with one text: independent or linear,
// absolute or relative, "AA" or "AM" prefix, returning at once or waiting for
// the done flags of the whole mask. They differ only in their prefix and in
// whether they wait, so each export names a row of one table.
#include <cstddef>
#include <cstdint>

#include "channel/arguments.h"
#include "channel/axes.h"
#include "channel/export.h"
#include "channel/text.h"
#include "channel/transport.h"
#include "motion/completion.h"

namespace {

using kyn::CommandText;
using kyn::ResultCode;

// Each enumerator's number is its row in kPrefixes, reached through an unchecked cast, so both
// lists must keep the same order and length. The Mt forms sit four rows after their counterparts:
// LinearAbs is 2 and picks "AAMT", LinearAbsMt is 6 and picks "AMMT".
enum class MultiMove : uint8_t {
    IndependentAbs,
    IndependentRel,
    LinearAbs,
    LinearRel,
    IndependentAbsMt,
    IndependentRelMt,
    LinearAbsMt,
    LinearRelMt,
};

// Indexed by MultiMove.
constexpr char kPrefixes[][5] = {"AAMA", "AAMR", "AAMT", "AAML", "AMMA", "AMMR", "AMMT", "AMML"};
// These five characters and the four of a prefix take 9 of the 128, which leaves 119: ten values
// of 11 characters each and nine characters between them. A prefix or suffix longer by one
// character would no longer fit beside the longest values.
constexpr char kSuffix[] = ";GDID";

// The flags of the whole mask are cleared before any value is checked, so a
// refused value leaves them cleared. The longest text (ten values of
// -2147483646) is exactly the 128 characters the text storage holds.
ResultCode StartMove(KynHandle handle, MultiMove move, uint32_t mask,
                     const int32_t* values) noexcept {
    // The mask is judged first, so a call with both a bad mask and missing values gets
    // InvalidAxis. Both refusals up to here come before the clear and leave the done flags alone.
    if (!kyn::IsValidMask(mask)) return kyn::InvalidAxis;
    if (!kyn::AllGiven(values)) return kyn::InvalidParameter;
    // This has to come before the send: a flag still set from an earlier move would let
    // WaitForDone succeed on its first read, and a clear made after the send could wipe out the
    // flag of a short move.
    kyn::motion::ClearDoneFlagsFor(handle, mask);
    CommandText text;
    text.AppendConstant(kPrefixes[static_cast<uint8_t>(move)]);
    // Each selected value is checked as its field is reached.
    if (!kyn::AppendAxisValues(text, mask, values, kyn::ranges::kPosition)) {
        // The unfinished text is local and is dropped, so no axis starts. The code is the same as
        // for missing values, so the caller cannot tell from it whether the flags were cleared.
        return kyn::InvalidParameter;
    }
    text.AppendConstant(kSuffix);
    return kyn::SendText(handle, text);
}

// A time-out leaves the axes moving: no stop is sent.
ResultCode MoveAndWait(KynHandle handle, MultiMove move, uint32_t mask, const int32_t* values,
                       int32_t timeout_ms) noexcept {
    const ResultCode sent = StartMove(handle, move, mask, values);
    // Waiting after a refusal or a failed send would poll for a move that never started, so the
    // call returns its code at once.
    if (sent != kyn::Success) return sent;
    // All bits of the mask must be set in the same read: with mask 5, a word of 4 keeps the wait
    // going. A timeout of 25 ms allows three reads, the budget falling to 15, 5 and then -5. The
    // timeout is not checked before the send, so 0 or less still starts the move and then returns
    // Timeout.
    return kyn::motion::WaitForDone(handle, mask, timeout_ms);
}

}  // namespace

extern "C" {

// Success here means that the text was sent, not that the axes have arrived; the same holds for
// the other forms without a timeout.
KYN_EXPORT KynResultCode KYN_CALL MoveKynIndependentAbs(KynHandle handle, uint32_t mask,
                                                        const int32_t* values) {
    return StartMove(handle, MultiMove::IndependentAbs, mask, values);
}

KYN_EXPORT KynResultCode KYN_CALL MoveKynIndependentAbsWait(KynHandle handle, uint32_t mask,
                                                            const int32_t* values,
                                                            int32_t timeout_ms) {
    return MoveAndWait(handle, MultiMove::IndependentAbs, mask, values, timeout_ms);
}

KYN_EXPORT KynResultCode KYN_CALL MoveKynIndependentRel(KynHandle handle, uint32_t mask,
                                                        const int32_t* values) {
    return StartMove(handle, MultiMove::IndependentRel, mask, values);
}

KYN_EXPORT KynResultCode KYN_CALL MoveKynIndependentRelWait(KynHandle handle, uint32_t mask,
                                                            const int32_t* values,
                                                            int32_t timeout_ms) {
    return MoveAndWait(handle, MultiMove::IndependentRel, mask, values, timeout_ms);
}

KYN_EXPORT KynResultCode KYN_CALL MoveKynLinearAbs(KynHandle handle, uint32_t mask,
                                                   const int32_t* values) {
    return StartMove(handle, MultiMove::LinearAbs, mask, values);
}

// Sends the same text as MoveKynLinearAbs; only the wait after it differs.
KYN_EXPORT KynResultCode KYN_CALL MoveKynLinearAbsWait(KynHandle handle, uint32_t mask,
                                                       const int32_t* values, int32_t timeout_ms) {
    return MoveAndWait(handle, MultiMove::LinearAbs, mask, values, timeout_ms);
}

KYN_EXPORT KynResultCode KYN_CALL MoveKynLinearRel(KynHandle handle, uint32_t mask,
                                                   const int32_t* values) {
    return StartMove(handle, MultiMove::LinearRel, mask, values);
}

KYN_EXPORT KynResultCode KYN_CALL MoveKynLinearRelWait(KynHandle handle, uint32_t mask,
                                                       const int32_t* values, int32_t timeout_ms) {
    return MoveAndWait(handle, MultiMove::LinearRel, mask, values, timeout_ms);
}

KYN_EXPORT KynResultCode KYN_CALL MoveKynIndependentAbsMt(KynHandle handle, uint32_t mask,
                                                          const int32_t* values) {
    return StartMove(handle, MultiMove::IndependentAbsMt, mask, values);
}

KYN_EXPORT KynResultCode KYN_CALL MoveKynIndependentAbsMtWait(KynHandle handle, uint32_t mask,
                                                              const int32_t* values,
                                                              int32_t timeout_ms) {
    return MoveAndWait(handle, MultiMove::IndependentAbsMt, mask, values, timeout_ms);
}

KYN_EXPORT KynResultCode KYN_CALL MoveKynIndependentRelMt(KynHandle handle, uint32_t mask,
                                                          const int32_t* values) {
    return StartMove(handle, MultiMove::IndependentRelMt, mask, values);
}

KYN_EXPORT KynResultCode KYN_CALL MoveKynIndependentRelMtWait(KynHandle handle, uint32_t mask,
                                                              const int32_t* values,
                                                              int32_t timeout_ms) {
    return MoveAndWait(handle, MultiMove::IndependentRelMt, mask, values, timeout_ms);
}

KYN_EXPORT KynResultCode KYN_CALL MoveKynLinearAbsMt(KynHandle handle, uint32_t mask,
                                                     const int32_t* values) {
    return StartMove(handle, MultiMove::LinearAbsMt, mask, values);
}

// Timeout comes only after a successful send, so the move has been started by then, while any
// other failure code means that the wait was never entered.
KYN_EXPORT KynResultCode KYN_CALL MoveKynLinearAbsMtWait(KynHandle handle, uint32_t mask,
                                                         const int32_t* values,
                                                         int32_t timeout_ms) {
    return MoveAndWait(handle, MultiMove::LinearAbsMt, mask, values, timeout_ms);
}

KYN_EXPORT KynResultCode KYN_CALL MoveKynLinearRelMt(KynHandle handle, uint32_t mask,
                                                     const int32_t* values) {
    return StartMove(handle, MultiMove::LinearRelMt, mask, values);
}

KYN_EXPORT KynResultCode KYN_CALL MoveKynLinearRelMtWait(KynHandle handle, uint32_t mask,
                                                         const int32_t* values,
                                                         int32_t timeout_ms) {
    return MoveAndWait(handle, MultiMove::LinearRelMt, mask, values, timeout_ms);
}

}  // extern "C"
