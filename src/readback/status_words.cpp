// The two composite per-axis status words. Each reads one or two flag words
// from the driver, then asks the card for the axis' status letters, and sets
// one bit per flag and per letter found at its place in the reply.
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
#include "readback/flag_words.h"

namespace {

using kyn::ResultCode;
using kyn::readback::FlagWord;

// A result bit set when the axis' bit is set in a flag word.
struct FlagBit {
    FlagWord word;
    uint32_t bit;
};

// A result bit set when the reply holds letter at position (upper case only).
struct LetterBit {
    size_t position;
    char letter;
    uint32_t bit;
};

struct StatusWordLayout {
    std::string_view query;  // "AX.." template; the axis letter replaces the X
    const FlagBit* flags;
    size_t flag_count;
    const LetterBit* letters;
    size_t letter_count;
};

// Flag words are read in table order, before the query.
constexpr FlagBit kAxisFlagBits[] = {{FlagWord::Done, 2}, {FlagWord::Limit, 4}};
// reply[0] 'M' is the card's reverse direction; reply[1] and [2] are not used.
constexpr LetterBit kAxisLetterBits[] = {{0, 'M', 1}, {3, 'H', 8}};
constexpr StatusWordLayout kAxisFlagsWord = {"AXQA", kAxisFlagBits, std::size(kAxisFlagBits),
                                             kAxisLetterBits, std::size(kAxisLetterBits)};

constexpr FlagBit kEncoderFlagBits[] = {{FlagWord::Slip, 4}};
// reply[2] is not used.
constexpr LetterBit kEncoderLetterBits[] = {{0, 'E', 1}, {1, 'E', 2}, {3, 'P', 8}, {4, 'H', 16}};
constexpr StatusWordLayout kEncoderFlagsWord = {"AXEA", kEncoderFlagBits,
                                                std::size(kEncoderFlagBits), kEncoderLetterBits,
                                                std::size(kEncoderLetterBits)};

// The letter tests only ever look inside the reply: a position past its
// terminator, or past the 128-byte area, reads as NUL and matches nothing.
uint32_t LetterBitsOf(const kyn::ReplyText& reply, const StatusWordLayout& layout) noexcept {
    uint32_t bits = 0;
    for (size_t i = 0; i < layout.letter_count; ++i) {
        const LetterBit& test = layout.letters[i];
        if (reply.At(test.position) == test.letter) bits |= test.bit;
    }
    return bits;
}

ResultCode BuildStatusWord(KynHandle handle, int32_t axis, const StatusWordLayout& layout,
                           uint32_t* word) noexcept {
    kyn::CommandText query(layout.query);
    if (!query.PlaceAxisLetter(axis)) return kyn::InvalidAxis;
    if (!kyn::AllGiven(word)) return kyn::InvalidParameter;

    uint32_t result = 0;
    for (size_t i = 0; i < layout.flag_count; ++i) {
        const FlagBit& flag = layout.flags[i];
        if (kyn::readback::HasAxisBit(kyn::readback::ReadFlags(handle, flag.word), axis))
            result |= flag.bit;
    }

    kyn::ReplyArea reply;
    const ResultCode sent = kyn::SendQuery(handle, query, reply.bytes);
    if (sent != kyn::Success) return sent;

    *word = result | LetterBitsOf(kyn::ReplyText(reply.bytes), layout);
    return kyn::Success;
}

}  // namespace

extern "C" {

KYN_EXPORT KynResultCode KYN_CALL GetKynAxisFlags(KynHandle handle, int32_t axis, uint32_t* word) {
    return BuildStatusWord(handle, axis, kAxisFlagsWord, word);
}

KYN_EXPORT KynResultCode KYN_CALL GetKynEncoderFlags(KynHandle handle, int32_t axis,
                                                     uint32_t* word) {
    return BuildStatusWord(handle, axis, kEncoderFlagsWord, word);
}

}  // extern "C"
