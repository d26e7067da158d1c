// The bulk-buffer family: which buffer the card takes commands into, the bulk
// buffer's size, blocks streamed into it, the free space of both buffers and
// the flush. The selection and the flush are short ";#B" command texts; the
// rest are driver requests of their own. The card keeps the selection and the
// size: nothing is remembered here.
#include <cstdint>

#include "channel/arguments.h"
#include "channel/axes.h"
#include "channel/driver.h"
#include "channel/export.h"
#include "channel/result.h"
#include "channel/text.h"
#include "channel/transport.h"

namespace {

using kyn::CommandText;
using kyn::Ioctl;
namespace ranges = kyn::ranges;

// Buffer modes as callers pass them and as the selection is reported.
constexpr int32_t kBulkMode = 0;
constexpr int32_t kOrdinaryMode = 1;

// What the driver's selection request reports when the bulk buffer is selected;
// every other value means the ordinary buffer.
constexpr int32_t kDriverBulkSelected = 1;

// The bulk buffer without a size of its own; the driver decides what it gets.
constexpr int32_t kNoBulkSize = 0;

constexpr char kSelectOrdinary[] = ";#BN;";
constexpr char kSelectBulkUnsized[] = ";#BB;";
constexpr char kSelectBulkSized[] = ";#BB%ld;";
constexpr char kFlushBulk[] = ";#BF";  // no closing semicolon: the card takes it so

// The driver expects the block's accepted count declared one byte wide, even
// though blocks reach 500000 bytes. A driver that writes only that byte cannot
// confirm a block of 256 bytes or more; one that writes a wider count into the
// caller's 32-bit variable can.
constexpr uint32_t kBlockCountDeclaredLength = 1;

// The selection text for a mode and size, or false when either is refused.
bool BufferSelectionText(int32_t mode, int32_t size, CommandText& text) noexcept {
    if (mode == kOrdinaryMode) {
        text.Append(kSelectOrdinary);  // the size means nothing here
        return true;
    }
    if (mode != kBulkMode) return false;
    if (ranges::kBulkBuffer.Contains(size)) {
        kyn::FormatInto(text, kSelectBulkSized, size);
        return true;
    }
    if (size == kNoBulkSize) {
        text.Append(kSelectBulkUnsized);
        return true;
    }
    return false;
}

}  // namespace

extern "C" {

// The request's outcome is not judged: the value starts at 0, so a refused
// request reports no free space.
KYN_EXPORT int32_t KYN_CALL GetCmdBufferFree(KynHandle handle) {
    int32_t free_space = 0;
    kyn::ReadDriverValue(handle, Ioctl::GetCommandSpace, free_space);
    return free_space;
}

KYN_EXPORT KynResultCode KYN_CALL KYN_GetCommandBufferSelection(KynHandle handle, int32_t* mode) {
    if (!kyn::AllGiven(mode)) return kyn::InvalidParameter;
    int32_t selection = 0;
    if (!kyn::ReadDriverValue(handle, Ioctl::GetBufferSelection, selection))
        return kyn::CommandFailed;
    *mode = selection == kDriverBulkSelected ? kBulkMode : kOrdinaryMode;
    return kyn::Success;
}

KYN_EXPORT KynResultCode KYN_CALL KYN_SetCommandBuffer(KynHandle handle, int32_t mode,
                                                       int32_t size) {
    CommandText text;
    if (!BufferSelectionText(mode, size, text)) return kyn::InvalidParameter;
    return kyn::SendText(handle, text);
}

KYN_EXPORT KynResultCode KYN_CALL KYN_BigBufferSendBlock(KynHandle handle, const void* block,
                                                         int32_t size, int32_t* accepted) {
    if (!ranges::kBulkBlock.Contains(size)) return kyn::InvalidParameter;
    if (!kyn::AllGiven(block, accepted)) return kyn::InvalidParameter;
    *accepted = 0;
    // The request's own success value is not examined; only the count decides.
    kyn::Request(handle, Ioctl::SendBulkBlock, block, static_cast<uint32_t>(size), accepted,
                 kBlockCountDeclaredLength);
    return *accepted >= size ? kyn::Success : kyn::CommandFailed;
}

KYN_EXPORT KynResultCode KYN_CALL KYN_GetBigBufferFreeSpace(KynHandle handle, int32_t* free_space) {
    if (!kyn::AllGiven(free_space)) return kyn::InvalidParameter;
    *free_space = 0;
    return kyn::ReadDriverValue(handle, Ioctl::GetBulkSpace, *free_space) ? kyn::Success
                                                                          : kyn::CommandFailed;
}

KYN_EXPORT KynResultCode KYN_CALL KYN_FlushBigBuffer(KynHandle handle) {
    return kyn::SendText(handle, kFlushBulk);
}

}  // extern "C"
