// The emergency stop and the controller reset go past the command language to
// the card's shared memory: one write of a code into the control word, then a
// bounded poll of the word in which the card confirms.
#include <cstdint>

#include "channel/driver.h"
#include "channel/export.h"
#include "channel/transport.h"

namespace {

using kyn::ResultCode;

struct ConfirmedWrite {
    uint32_t code;           // written to kRegControl
    uint32_t polled_offset;  // the word the card confirms in
    uint32_t confirm_mask;   // bits of that word that are judged
    uint32_t confirm_value;  // what they must equal
};

constexpr ConfirmedWrite kStopAllMotion{2, kyn::kRegControl, 0xFFFFFFFFu, 0x20000u};
constexpr ConfirmedWrite kReset{4, kyn::kRegState, 7u, 4u};

constexpr uint32_t kPollMs = 10;
// The card may take up to five seconds: this many reads, a pause after each
// miss but the last.
constexpr int kMaxReads = 501;

// A refused write fails at once: the card may still show the confirmation of
// an earlier stop or reset, and polling would then report one that never
// happened.
ResultCode WriteAndConfirm(KynHandle handle, const ConfirmedWrite& op) noexcept {
    if (!kyn::WriteRegister(handle, kyn::kRegControl, op.code)) return kyn::CommandFailed;
    kyn::Pause(kPollMs);
    // A read that delivers nothing leaves the last word read, which did not confirm.
    uint32_t word = 0;
    for (int read = 1;; ++read) {
        kyn::ReadRegisters(handle, op.polled_offset, 1, &word);
        if ((word & op.confirm_mask) == op.confirm_value) return kyn::Success;
        if (read == kMaxReads) return kyn::CommandFailed;
        kyn::Pause(kPollMs);
    }
}

}  // namespace

extern "C" {

KYN_EXPORT KynResultCode KYN_CALL KillAllKynMotion(KynHandle handle) {
    return WriteAndConfirm(handle, kStopAllMotion);
}

KYN_EXPORT KynResultCode KYN_CALL ResetKynController(KynHandle handle) {
    return WriteAndConfirm(handle, kReset);
}

}  // extern "C"
