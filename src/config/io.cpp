// General-purpose I/O bits and auxiliary outputs. The writers go through the
// shared setting runner; the three readers query the card and read one
// hexadecimal word from its reply; the auxiliary outputs of a set of axes are
// sent as one multi-axis text with a field per axis.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "channel/arguments.h"
#include "channel/axes.h"
#include "channel/export.h"
#include "channel/reply.h"
#include "channel/result.h"
#include "channel/text.h"
#include "channel/transport.h"
#include "config/setting.h"

namespace {

using kyn::ResultCode;
using kyn::config::ApplySetting;
using kyn::config::Axis;
using kyn::config::BitIndex;
using kyn::config::Setting;
using kyn::config::Switch;
using kyn::config::Value;
namespace ranges = kyn::ranges;

// ---- writers ---------------------------------------------------------------

constexpr Setting kIoBitConfig{
    .checks = {Value(0, ranges::kIoWord)},
    .sends = {"BD%X;"},
};
constexpr Setting kIoBitLevels{
    .checks = {Value(0, ranges::kIoWord)},
    .sends = {"BS%X;"},
};
// The index is tested before the level and is the number sent; the level picks the text.
constexpr Setting kIoBitLevel{
    .checks = {BitIndex(0), Switch(1)},
    .sends = {"BH%-d;", "BL%-d;"},
    .picked_by = 1,
};
// The card's digit is the opposite of the switch: automatic mode on is "PA0".
constexpr Setting kAuxOutAutoMode{
    .checks = {Axis(), Switch(0)},
    .sends = {"AXPA0;", "AXPA1;"},
};
constexpr Setting kAuxOutSettleTime{
    .checks = {Value(0, ranges::kSettleTime), Axis()},
    .sends = {"AXSE%-d;"},
};
constexpr Setting kAuxOutLevel{
    .checks = {Axis(), Switch(0)},
    .sends = {"AXAN", "AXAF"},
};

// The set is tested before the level.
ResultCode SendAuxOutLevels(KynHandle handle, uint32_t set, int32_t level) noexcept {
    if (!kyn::IsValidMask(set)) return kyn::InvalidAxis;
    if (!ranges::kSwitch.Contains(level)) return kyn::InvalidParameter;
    kyn::CommandText text(level == 1 ? "AMAN" : "AMAF");
    // The positional list of the multi-axis moves with "1" as the field of
    // every axis in the set: set 5 (X and Z) gives "1,,1".
    kyn::AppendAxisFields(text, set, [](kyn::CommandText& t, int) {
        t.Append('1');
        return true;
    });
    text.Append(';');
    return kyn::SendText(handle, text);
}

// ---- readers ---------------------------------------------------------------

struct WordQuery {
    std::string_view text;
    size_t skipped;  // reply characters passed over before the number
};

// "BX": the bit levels, read from the reply's first character.
constexpr WordQuery kLevelsQuery{"BX", 0};
// "AXRB" names no axis and goes out as written, always with the X. Its reply's
// first character is passed over, whatever it is.
constexpr WordQuery kConfigQuery{"AXRB", 1};

// "%x" where the query's number starts. A non-empty reply without a number
// there still succeeds and reads as 0.
ResultCode QueryWord(KynHandle handle, const WordQuery& query, uint32_t& word) noexcept {
    const kyn::CommandText text(query.text);
    kyn::ReplyArea reply;
    const ResultCode sent = kyn::SendQuery(handle, text, reply.bytes);
    if (sent != kyn::Success) return sent;
    kyn::ReplyScanner scan{kyn::ReplyText(reply.bytes)};
    scan.Skip(query.skipped);
    uint32_t parsed = 0;
    scan.Hex(parsed);
    word = parsed;
    return kyn::Success;
}

ResultCode ReadConfig(KynHandle handle, uint32_t* config) noexcept {
    if (!kyn::AllGiven(config)) return kyn::InvalidParameter;
    uint32_t word = 0;
    const ResultCode read = QueryWord(handle, kConfigQuery, word);
    if (read == kyn::Success) *config = word;
    return read;
}

// Sixteen I/O bits: the number modulo 65536.
ResultCode ReadLevels(KynHandle handle, uint32_t* bits) noexcept {
    if (!kyn::AllGiven(bits)) return kyn::InvalidParameter;
    uint32_t word = 0;
    const ResultCode read = QueryWord(handle, kLevelsQuery, word);
    if (read == kyn::Success) *bits = word & 0xFFFFu;
    return read;
}

ResultCode ReadLevel(KynHandle handle, int32_t index, int32_t* level) noexcept {
    if (!ranges::kIoBitIndex.Contains(index)) return kyn::InvalidBit;
    if (!kyn::AllGiven(level)) return kyn::InvalidParameter;
    uint32_t word = 0;
    const ResultCode read = QueryWord(handle, kLevelsQuery, word);
    if (read == kyn::Success) *level = ((word >> index) & 1u) != 0 ? 1 : 0;
    return read;
}

}  // namespace

extern "C" {

KYN_EXPORT KynResultCode KYN_CALL GetKynIOBitConfig(KynHandle handle, uint32_t* config) {
    return ReadConfig(handle, config);
}

KYN_EXPORT KynResultCode KYN_CALL ConfigureAllKynIOBits(KynHandle handle, int32_t config) {
    return ApplySetting(handle, kIoBitConfig, {.values = {config}});
}

KYN_EXPORT KynResultCode KYN_CALL GetAllKynIOBits(KynHandle handle, uint32_t* bits) {
    return ReadLevels(handle, bits);
}

KYN_EXPORT KynResultCode KYN_CALL SetAllKynIOBits(KynHandle handle, int32_t bits) {
    return ApplySetting(handle, kIoBitLevels, {.values = {bits}});
}

KYN_EXPORT KynResultCode KYN_CALL GetKynIOBit(KynHandle handle, int32_t index, int32_t* level) {
    return ReadLevel(handle, index, level);
}

KYN_EXPORT KynResultCode KYN_CALL SetKynIOBit(KynHandle handle, int32_t index, int32_t level) {
    return ApplySetting(handle, kIoBitLevel, {.values = {index, level}});
}

KYN_EXPORT KynResultCode KYN_CALL EnableKynAxisAuxOutAutoMode(KynHandle handle, int32_t axis,
                                                              int32_t on) {
    return ApplySetting(handle, kAuxOutAutoMode, {axis, {on}});
}

KYN_EXPORT KynResultCode KYN_CALL SetKynAxisAuxOutSettleTime(KynHandle handle, int32_t axis,
                                                             int32_t settle_time) {
    return ApplySetting(handle, kAuxOutSettleTime, {axis, {settle_time}});
}

KYN_EXPORT KynResultCode KYN_CALL SetKynAxisAuxOutBit(KynHandle handle, int32_t axis,
                                                      int32_t level) {
    return ApplySetting(handle, kAuxOutLevel, {axis, {level}});
}

KYN_EXPORT KynResultCode KYN_CALL SetSelectedKynAuxOutBits(KynHandle handle, uint32_t mask,
                                                           int32_t level) {
    return SendAuxOutLevels(handle, mask, level);
}

}  // extern "C"
