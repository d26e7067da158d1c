// Result codes as the library's own code names them. The enum is unscoped so
// that a ResultCode converts to the KynResultCode an export returns.
#pragma once

#include "kynvarlex.h"

namespace kyn {

enum ResultCode : int32_t {
    Success = KynSuccess,
    CommandFailed = KynCommandFailed,
    NoReply = KynNoReply,
    InvalidAxis = KynInvalidAxis,
    Timeout = KynTimeout,
    InvalidParameter = KynInvalidParameter,
    InvalidBit = KynInvalidBit,
};

}  // namespace kyn
