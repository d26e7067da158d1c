// Readback of the velocity and acceleration the card holds for its axes. Each
// call is one query (with its 5 ms pause) and a parse of the decimal reply.
#include <cstdint>
#include <string_view>

#include "channel/arguments.h"
#include "channel/axes.h"
#include "channel/export.h"
#include "channel/reply.h"
#include "channel/result.h"
#include "channel/text.h"
#include "channel/transport.h"

namespace {

using kyn::ResultCode;

struct ParameterQueries {
    std::string_view one_axis;  // "AX.." template; the axis letter replaces the X
    std::string_view all_axes;  // answered with ten numbers
};

constexpr ParameterQueries kVelocity = {"AXRV", "AMRV"};
constexpr ParameterQueries kAcceleration = {"AXRC", "AMRC"};

// "%d": a reply without a leading number leaves value as it was.
ResultCode ReadAxisParameter(KynHandle handle, int32_t axis, std::string_view query_template,
                             int32_t* value) noexcept {
    kyn::CommandText query(query_template);
    if (!query.PlaceAxisLetter(axis)) return kyn::InvalidAxis;
    if (!kyn::AllGiven(value)) return kyn::InvalidParameter;
    kyn::ReplyArea reply;
    const ResultCode sent = kyn::SendQuery(handle, query, reply.bytes);
    if (sent != kyn::Success) return sent;
    kyn::ReplyScanner scan{kyn::ReplyText(reply.bytes)};
    int32_t parsed = 0;
    if (scan.Decimal(parsed)) *value = parsed;
    return kyn::Success;
}

ResultCode ReadSelectedParameters(KynHandle handle, uint32_t mask, std::string_view query_text,
                                  int32_t* values) noexcept {
    int32_t parsed[kyn::kAxisCount] = {};
    if (!kyn::IsValidMask(mask)) return kyn::InvalidAxis;
    if (!kyn::AllGiven(values)) return kyn::InvalidParameter;
    const kyn::CommandText query(query_text);
    kyn::ReplyArea reply;
    const ResultCode sent = kyn::SendQuery(handle, query, reply.bytes);
    if (sent != kyn::Success) return sent;
    // Numbers the reply does not hold stay 0.
    kyn::ScanTenValues(reply.bytes, parsed);
    for (int i = 0; i < kyn::kAxisCount; ++i)
        if ((mask & (uint32_t{1} << i)) != 0) values[i] = parsed[i];
    return kyn::Success;
}

}  // namespace

extern "C" {

KYN_EXPORT KynResultCode KYN_CALL GetKynAxisVelocity(KynHandle handle, int32_t axis,
                                                     int32_t* value) {
    return ReadAxisParameter(handle, axis, kVelocity.one_axis, value);
}

KYN_EXPORT KynResultCode KYN_CALL GetSelectedKynVelocities(KynHandle handle, uint32_t mask,
                                                           int32_t* values) {
    return ReadSelectedParameters(handle, mask, kVelocity.all_axes, values);
}

KYN_EXPORT KynResultCode KYN_CALL GetKynAxisAcceleration(KynHandle handle, int32_t axis,
                                                         int32_t* value) {
    return ReadAxisParameter(handle, axis, kAcceleration.one_axis, value);
}

KYN_EXPORT KynResultCode KYN_CALL GetSelectedKynAccelerations(KynHandle handle, uint32_t mask,
                                                              int32_t* values) {
    return ReadSelectedParameters(handle, mask, kAcceleration.all_axes, values);
}

}  // extern "C"
