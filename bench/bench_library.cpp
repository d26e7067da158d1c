// The library's own formatting and parsing, measured alone beside the C
// library doing the same: "Library/<case>" runs the channel's code that the
// exports use, "Reference/<case>" one snprintf or sscanf of the same text or
// reply. The texts and replies are those of the export table.
#include <cstring>
#include <string>

#include "bench_rows.h"
#include "channel/axes.h"
#include "channel/reply.h"
#include "channel/text.h"

namespace kynbench {
namespace {

// A reply as the driver leaves it: the text and its terminator at the start
// of a 128-byte area.
struct Area {
    explicit Area(const char* text) { std::strncpy(bytes, text, sizeof bytes - 1); }
    char bytes[KYN_REPLY_SIZE] = {};
};

const Area kOneValueArea(kOneValueReply);
const Area kTenValueArea(kTenValueReply);
const Area kLevelsArea(kLevelsReply);

// Judged as the references are, by the length of what was written (the unit
// tests compare the texts themselves with printf's), so that neither side
// times a comparison the other does not make.
bool Is(const kyn::CommandText& text, const char* expected) {
    return text.Size() == std::char_traits<char>::length(expected);
}

bool FormatOneDecimal(Scratch& /*scratch*/) {
    kyn::CommandText text = kyn::Format("AXVL%ld;", int32_t{25000});
    text.PlaceAxisLetter(KYN_AXIS_Y);
    return Is(text, "AYVL25000;");
}

bool FormatTenValues(Scratch& /*scratch*/) {
    kyn::CommandText text("AAMA");
    const bool in_range =
        kyn::AppendAxisValues(text, KYN_ALL_AXES, kTenLowest, kyn::ranges::kPosition);
    text.Append(";GDID");
    return in_range && text.Size() == 128;
}

bool FormatFixed(Scratch& /*scratch*/) {
    kyn::CommandText text = kyn::Format("AXJF%-f;", 1234.567891);
    text.PlaceAxisLetter(KYN_AXIS_Y);
    return Is(text, "AYJF1234.567891;");
}

bool FormatHex(Scratch& /*scratch*/) {
    return Is(kyn::Format("BD%X;", uint32_t{0xF0F3}), "BDF0F3;");
}

bool ScanOneDecimal(Scratch& scratch) {
    kyn::ReplyScanner scan{kyn::ReplyText(kOneValueArea.bytes)};
    return scan.Decimal(scratch.value) && scratch.value == 25000;
}

bool ScanTen(Scratch& scratch) {
    int32_t values[kyn::kAxisCount] = {};
    kyn::ScanTenValues(kTenValueArea.bytes, values);
    std::memcpy(scratch.values, values, sizeof values);
    return values[9] == -4000000;
}

bool ScanHexWord(Scratch& scratch) {
    kyn::ReplyScanner scan{kyn::ReplyText(kLevelsArea.bytes)};
    return scan.Hex(scratch.word) && scratch.word == 0x1A2B;
}

struct Piece {
    const char* name;
    Reference library;
    Reference reference;
};

}  // namespace

void RegisterLibraryRows(const RowOptions& options) {
    static const Piece kPieces[] = {
        {"format one decimal", FormatOneDecimal,
         [](Scratch& scratch) { return KYN_FORMATS("AYVL%ld;", 10, 25000L); }},
        {"format ten decimals", FormatTenValues,
         [](Scratch& scratch) {
             return FormatTenLowest(scratch, "AAMA%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld;GDID");
         }},
        {"format fixed point", FormatFixed,
         [](Scratch& scratch) { return KYN_FORMATS("AYJF%f;", 16, 1234.567891); }},
        {"format hexadecimal", FormatHex,
         [](Scratch& scratch) { return KYN_FORMATS("BD%X;", 7, 0xF0F3u); }},
        {"scan one decimal", ScanOneDecimal, ScanOneValue},
        {"scan ten decimals", ScanTen, ScanTenValues},
        {"scan hexadecimal", ScanHexWord,
         [](Scratch& scratch) { return ScanHex(kLevelsReply, 0x1A2B, scratch); }},
    };
    for (const Piece& piece : kPieces) {
        RegisterMeasured(options, std::string("Library/") + piece.name, piece.library);
        RegisterMeasured(options, std::string("Reference/") + piece.name, piece.reference);
    }
}

}  // namespace kynbench
