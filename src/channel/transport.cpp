/*
 * Carries command texts and queries to the driver as one request each, terminator included, and
 * turns what comes back into a result code. A command is judged by the count the driver returns, a
 * query by whether its reply area is still empty. The exports check their pointers, measure the
 * text and pass it to the same two functions.
 */
#include "channel/transport.h"
#include "channel/arguments.h"

#include "channel/driver.h"
#include "channel/export.h"
#include "platform/platform.h"

namespace kyn {

ResultCode SendText(KynHandle handle, const char* text, size_t length) noexcept {
    // The count of bytes is 32 bits wide; a longer text could not be passed whole.
    if (length >= UINT32_MAX) return CommandFailed;
    // One byte wide, so only lengths up to 255 can match it.
    uint8_t accepted = 0;
    Request(handle, Ioctl::SendCommand, text, static_cast<uint32_t>(length + 1), &accepted,
            sizeof accepted);
    return accepted == length ? Success : CommandFailed;
}

ResultCode SendQuery(KynHandle handle, const char* query, size_t length, char* reply) noexcept {
    Pause(kQueryPauseMs);
    // Cleared before the request, because an old reply left here would read as Success.
    reply[0] = '\0';
    if (length >= UINT32_MAX) return NoReply;
    Request(handle, Ioctl::SendQuery, query, static_cast<uint32_t>(length + 1), reply,
            static_cast<uint32_t>(kReplySize));
    return reply[0] == '\0' ? NoReply : Success;
}

void Pause(uint32_t ms) noexcept { platform::PauseMs(ms); }

}  // namespace kyn

extern "C" {

KYN_EXPORT KynResultCode KYN_CALL SendKynTextCommand(KynHandle handle, const char* text) {
    if (!kyn::AllGiven(text)) return kyn::InvalidParameter;
    return kyn::SendText(handle, text, std::strlen(text));
}

KYN_EXPORT KynResultCode KYN_CALL SendKynQueryCommand(KynHandle handle, const char* query,
                                                      char* reply) {
    if (!kyn::AllGiven(query, reply)) return kyn::InvalidParameter;
    return kyn::SendQuery(handle, query, std::strlen(query), reply);
}

KYN_EXPORT KynResultCode KYN_CALL GetKynControllerDescription(KynHandle handle, char* reply) {
    // Kept as an array so the overload deduces its size: N is 3, length 2, and 3 bytes go out.
    static constexpr char kDescribe[] = "WY";
    if (!kyn::AllGiven(reply)) return kyn::InvalidParameter;
    return kyn::SendQuery(handle, kDescribe, reply);
}

}  // extern "C"

KYN_SECOND_NAME(SendString, SendKynTextCommand)
KYN_SECOND_NAME(SendAndGetString, SendKynQueryCommand)
