// Every export as one row: the call with its arguments, the result it must
// give, the reply the card must have ready for it, and the driver requests and
// pauses it makes, in order. The benchmarks time each call beside the same
// requests replayed straight to the card, and the allocation test runs each
// call warm; both check the result, and the benchmarks check the requests
// against the card's trace before they time anything.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "kynsim.h"
#include "kynvarlex.h"

namespace kynbench {

// The card's side of one step of a call: a request, or a pause of the clock.
struct Step {
    // Decides which of the other fields count: a pause carries only pause_ms, a request carries
    // code, input and output_length. The defaults make an unmarked step a request.
    bool is_pause = false;
    uint32_t code = 0;
    // The exact bytes handed to the driver, including the terminator when the request is a text.
    std::vector<uint8_t> input = {};
    // The size of the output area the call offers, not the number of bytes the card fills: a query
    // offers the whole reply size even for a reply of five characters.
    uint32_t output_length = 0;
    uint32_t pause_ms = 0;
};

// One step stands for one wait of the given length, so two waits in a row are two steps. The limit
// searches list Pause(100) and then Pause(5), not a single pause of 105.
inline Step Pause(uint32_t ms) { return {.is_pause = true, .pause_ms = ms}; }

// Lays the words one after another as 32-bit values in the machine's own byte order. {offset,
// count} therefore becomes eight bytes with the offset first, and an empty list gives a request
// without input.
inline Step Request(uint32_t code, std::initializer_list<uint32_t> words, uint32_t output_length) {
    Step step{.code = code, .output_length = output_length};
    step.input.resize(words.size() * sizeof(uint32_t));
    // With no words both pointers may be null, and memcpy must not be given a null pointer even
    // for a length of zero.
    if (words.size() != 0) std::memcpy(step.input.data(), words.begin(), step.input.size());
    return step;
}

// A text with its terminator.
inline Step TextRequest(uint32_t code, std::string_view text, uint32_t output_length) {
    Step step{.code = code, .output_length = output_length};
    step.input.assign(text.begin(), text.end());
    // A string_view carries no terminator of its own, so it is added here and counts in the input
    // length: "QA" becomes three bytes, and the 13 characters of "AYMA1000;GDID" become 14. Bulk
    // blocks go without one and are built by BulkRequest instead.
    step.input.push_back(0);
    return step;
}

// A text command offers a single byte of output, where a query offers room for a whole reply. Both
// send their text in the same form and differ in code and output length.
inline Step Send(std::string_view text) { return TextRequest(KYN_IOCTL_SEND_COMMAND, text, 1); }
inline Step Query(std::string_view text) {
    return TextRequest(KYN_IOCTL_SEND_QUERY, text, KYN_REPLY_SIZE);
}
// For requests that take no input at all, such as the flag words (4 bytes) and the position block
// (80 bytes, twenty 32-bit values).
inline Step Read(uint32_t code, uint32_t output_length) { return Request(code, {}, output_length); }
// Input is the first register's offset and the number of registers; each register gives four
// bytes. Ten absolute encoders make a request of 8 bytes in and 40 bytes out.
inline Step ReadRegisters(uint32_t offset, uint32_t count) {
    return Request(KYN_IOCTL_READ_REGISTERS, {offset, count}, count * 4);
}
// One word in, nothing out. The mask has to be the very mask of the axes the call moves, since the
// step is compared with what the library sends: a move of Y clears Y alone, a move of three axes
// clears those three.
inline Step ClearDone(uint32_t mask) { return Request(KYN_IOCTL_CLEAR_DONE_FLAGS, {mask}, 0); }
inline Step ReadDone() { return Read(KYN_IOCTL_GET_DONE_FLAGS, 4); }

// Storage a call writes into.
struct Scratch {
    // Twenty slots because GetPositionData is handed this array and the position block it reads is
    // 80 bytes long. ScanTenValues fills only the first ten.
    int32_t values[20] = {};
    uint32_t word = 0;
    int32_t value = 0;
    char reply[KYN_REPLY_SIZE] = {};
    // The longest text formatted here has 128 characters and needs 129 bytes with its terminator.
    // The version calls write here too, GetKynDllVersion being told that it has 64 bytes.
    char text[256] = {};
};

// A call returns its result, or for the few exports that return something
// else, 0 when that is what it must return.
using Call = int32_t (*)(KynHandle handle, Scratch& scratch);
// What the straightforward C code would do for the same text or reply:
// snprintf or sscanf, true when it produced what the export produces.
using Reference = bool (*)(Scratch& scratch);
// Gives a fresh card what the call needs (flag words, registers, a hook).
using Prepare = void (*)(const char* card);

// Rows are written with designated initializers, which C++ accepts only in the order of
// declaration: a row gives steps before prepare and prepare before reference. A field that is left
// out keeps its default, so a row states only what its call needs. A new field belongs where the
// existing rows can still name theirs in order.
struct ExportRow {
    std::string name;                       // the export, and the case after a "/"
    // Left empty by nearly all rows; ExportRows then derives it from the name and adds the second
    // name of a function that has two.
    std::vector<std::string> exports = {};  // the functions the call enters (for callgrind)
    // A plain function pointer, so the lambda behind it can capture nothing. Whatever varies must
    // come through the handle or the scratch, and the arguments are constants written into the
    // row.
    Call call = nullptr;
    // KynSuccess in most rows, but not a general rule. GetKynDriverVersion gives 1, the two calls
    // that read all limit flags give the flag word itself, here 5, and a call that returns a
    // pointer or a count is compared inside its lambda and gives 0 for a match.
    int32_t expected = 0;
    // Only the pointer is kept, so the text must outlive the row; the rows use string literals and
    // the constants below, which last as long as the program.
    const char* reply = nullptr;  // queued for every call, or null
    // The order is part of the expectation. An empty list says that the call makes no request and
    // no pause, as for KynResultText, which only returns a text.
    std::vector<Step> steps = {};
    // Takes the card's name, not a handle, because the functions that set flags, registers and
    // hooks address a card by name. Null when a card as it opens will do.
    Prepare prepare = nullptr;
    // Null where there is no number to format or scan, as for the fixed text "AYST".
    Reference reference = nullptr;
};

// ---- what cards need -----------------------------------------------------

// The card finishes every command at once: done flags set on each text.
inline void KYN_CALL FinishAtOnce(void* /*context*/, const KynSimRequest* request) {
    // Reacts to texts alone. A waiting move clears its done flags, sends its text and reads the
    // flags; setting them on the text, after the clearing, lets that first read find the axis
    // done. This is why the rows of waiting moves list one ReadDone and no pause. Flags set
    // beforehand would be wiped by the clearing. All axes are set, so the hook serves any mask.
    if (request->code == KYN_IOCTL_SEND_COMMAND)
        KynSimSetFlagWord(request->card, KYN_SIM_DONE_FLAGS, KYN_ALL_AXES);
}
// The hook keeps no state between requests, so its context is null and one function serves any
// number of cards.
inline void MovesFinishAtOnce(const char* card) { KynSimSetHook(card, &FinishAtOnce, nullptr); }

// The card confirms an emergency stop as soon as it is asked.
inline void KYN_CALL ConfirmStop(void* /*context*/, const KynSimRequest* request) {
    uint32_t offset = 0;
    // Only a register read carries an offset in its first word, so every other request leaves
    // offset at 0. The length test keeps the copy within an input shorter than one word.
    if (request->code == KYN_IOCTL_READ_REGISTERS && request->input_length >= 4)
        std::memcpy(&offset, request->input, sizeof offset);
    // The write that asks for the stop goes to the same register but is not a read, so it passes
    // unanswered. The confirmation is placed when the library reads the register, and since the
    // row lists a single read after Pause(10), it has to be there for that read.
    if (offset == KYN_REG_CONTROL) KynSimSetRegister(request->card, KYN_REG_CONTROL, 0x20000);
}
inline void StopConfirms(const char* card) { KynSimSetHook(card, &ConfirmStop, nullptr); }
// No hook is needed: the reset is requested through the control register and its outcome is read
// from the state register, so the value can stand there from the start. The one read the row lists
// then finds it, with no second pause.
inline void ResetIsDone(const char* card) { KynSimSetRegister(card, KYN_REG_STATE, 4); }

// Gives each flag word and each input register a value of its own, so that a call which reads the
// wrong one gets a different number. Each row that uses this reads one or two of these words; the
// rest are simply there.
inline void FlagsAndInputs(const char* card) {
    // 0x2AA sets the odd bits 1, 3, 5, 7 and 9. The home inputs below hold 0x155, the even bits 0,
    // 2, 4, 6 and 8, so among ten axes the two words have no bit in common.
    KynSimSetFlagWord(card, KYN_SIM_DONE_FLAGS, 0x2AA);
    // Tied to the table: the rows GetAllKynLimitFlags and GetLimitFlags expect the result 5
    // because those calls return this word. A change here needs the same change there.
    KynSimSetFlagWord(card, KYN_SIM_LIMIT_FLAGS, 0x5);
    KynSimSetFlagWord(card, KYN_SIM_SLIP_FLAGS, 0x2);
    KynSimSetFlagWord(card, KYN_SIM_CONTROLLER_FLAGS, 0x8001);
    KynSimSetRegister(card, KYN_REG_LIMIT_INPUTS, 0x02010300);
    KynSimSetRegister(card, KYN_REG_HOME_INPUTS, 0x155);
}

// Signs mostly alternate and three values are large, so lost signs or a shift by one slot change
// the result. The two near the ends of the 32-bit range, -2147483646 and 2147483646, would not
// survive a narrower type on the way.
inline void PositionsOfBothSigns(const char* card) {
    const int32_t block[20] = {1,  -2,  300000,      -4, 5,          -6,  7,  -8,  9,  -10,
                               11, -12, -2147483646, 14, 2147483646, -16, 17, -18, 19, -20};
    KynSimSetPositionBlock(card, block);
    int32_t absolute[10] = {10, -20, 30, -40, 50, -60, 70, -80, 90, -100};
    // Written as one run of 40 bytes, ten registers of four, which is the same stretch that the
    // rows for the absolute encoders read back with ReadRegisters(KYN_REG_ABS_ENCODERS, 10).
    KynSimWriteMemory(card, KYN_REG_ABS_ENCODERS, absolute, sizeof absolute);
}

// ---- replies and texts -----------------------------------------------------

inline constexpr char kOneValueReply[] = "25000";
// Ten different numbers with nine commas between them, the last one negative. A reader that stops
// early or loses the sign misses -4000000 in the last place, and that is the value ScanTenValues
// checks.
inline constexpr char kTenValueReply[] =
    "4000000,3500000,3000000,2500000,2000000,1500000,1000000,500000,25000,-4000000";
// Read as hexadecimal, 0x1A2B. The GetKynIOBit row asks for bit 3, which is set: the last digit B
// is binary 1011.
inline constexpr char kLevelsReply[] = "1A2B";
// The digits begin after the leading R. R is no hexadecimal digit, so a scan from the start would
// read nothing; the reference for this reply therefore begins one character in and gets 0xF0F3.
inline constexpr char kConfigReply[] = "RF0F3";
inline constexpr char kAxisStatusReply[] = "MNLH";
inline constexpr char kEncoderStatusReply[] = "EENPH";
inline constexpr char kDescriptionReply[] = "Kynvarlex ten-axis controller, virtual";

// Every axis at the lowest position: the longest text, 128 characters.
inline constexpr int32_t kTenLowest[10] = {-2147483646, -2147483646, -2147483646, -2147483646,
                                           -2147483646, -2147483646, -2147483646, -2147483646,
                                           -2147483646, -2147483646};
// The same ten values as kTenLowest, already written out; the two must stay equal. Each number
// takes 11 characters with its sign, so ten numbers and nine commas make 119. Four letters in
// front and ";GDID" behind bring the whole text to 128.
inline constexpr char kTenLowestFields[] =
    "-2147483646,-2147483646,-2147483646,-2147483646,-2147483646,"
    "-2147483646,-2147483646,-2147483646,-2147483646,-2147483646";
// X, Z and K at ordinary positions: the list "1000,,-25000,,,,,,,123456".
inline constexpr int32_t kThreeAxes[10] = {1000, 0, -25000, 0, 0, 0, 0, 0, 0, 123456};
// Only the mask tells which slots count. The seven other entries of kThreeAxes are 0, yet the text
// must show empty fields for them, not zeros: seven commas stand between -25000 in slot 2 and
// 123456 in slot 9.
inline constexpr uint32_t kThreeAxesMask = KYN_AXIS_X | KYN_AXIS_Z | KYN_AXIS_K;

inline constexpr int kBulkBlockSize = 255;  // the largest block a one-byte count confirms
// Returns the same storage on each call, filled on the first one. The bytes have no terminator, so
// whoever uses them must pass kBulkBlockSize along. The call in the row and the expected step both
// take their bytes from here and so cannot drift apart.
inline const char* BulkBlock() {
    static char block[kBulkBlockSize];
    // A static's initializer runs exactly once, even when threads arrive together, so the block is
    // complete before any caller gets the pointer.
    static const bool kFilled = [] {
        // Repeats an eight-character command. 255 is 31 times 8 plus 7, so the last copy lacks its
        // semicolon and the block ends in "AXVL100". The index never reaches the literal's own
        // terminator.
        for (int i = 0; i < kBulkBlockSize; ++i) block[i] = "AXVL100;"[i % 8];
        return true;
    }();
    (void)kFilled;
    return block;
}
inline Step BulkRequest() {
    Step step{.code = KYN_IOCTL_SEND_BULK_BLOCK, .output_length = 1};
    // Exactly 255 bytes, with no terminator added as TextRequest would do, because a bulk block is
    // passed with its length. The single output byte has room for the count the card confirms, at
    // most 255.
    step.input.assign(BulkBlock(), BulkBlock() + kBulkBlockSize);
    return step;
}

// The straightforward C code: one snprintf of the whole text, or one sscanf.
#define KYN_FORMATS(pattern, length, ...) \
    (std::snprintf(scratch.text, sizeof scratch.text, pattern, __VA_ARGS__) == (length))

inline bool ScanOneValue(Scratch& scratch) {
    int value = 0;
    // sscanf returns the number of items it stored, so 1 means a number was found. It is kept in
    // the scratch, where the export also puts its value, and then compared with the number in the
    // reply.
    const bool read = std::sscanf(kOneValueReply, "%d", &value) == 1;
    scratch.value = value;
    return read && value == 25000;
}

// Reads numbers and separators in one call, as ten %ld with nine %c between them. The %c takes
// whatever character stands there, so the separators are stepped over, not checked to be commas.
inline bool ScanTenValues(Scratch& scratch) {
    long v[10];
    char s[9];
    const int items =
        std::sscanf(kTenValueReply, "%ld%c%ld%c%ld%c%ld%c%ld%c%ld%c%ld%c%ld%c%ld%c%ld", &v[0],
                    &s[0], &v[1], &s[1], &v[2], &s[2], &v[3], &s[3], &v[4], &s[4], &v[5], &s[5],
                    &v[6], &s[6], &v[7], &s[7], &v[8], &s[8], &v[9]);
    // The numbers are read as long, which is 64 bits wide on some platforms and 32 on others, then
    // narrowed to the width the export delivers. Every value in the reply fits in 32 bits, so
    // nothing is lost.
    for (int i = 0; i < 10; ++i) scratch.values[i] = static_cast<int32_t>(v[i]);
    // Nineteen items are ten numbers and nine separators. sscanf stops at the first item it cannot
    // read, so the full count shows that each number was read, and checking the last value is
    // enough.
    return items == 19 && v[9] == -4000000;
}

// Takes the place to start from, so that the caller can step over a leading letter. %x accepts
// digits without 0x in front and stops at the first character that is none.
inline bool ScanHex(const char* from, uint32_t expected, Scratch& scratch) {
    unsigned value = 0;
    const bool read = std::sscanf(from, "%x", &value) == 1;
    scratch.word = value;
    return read && value == expected;
}

// The pattern must hold exactly ten %ld, one for each argument passed. It arrives as a variable
// here, so a wrong number of fields is easily overlooked when a pattern is added. The value goes
// in as long to match %ld; long has at least 32 bits, so it fits on every platform.
inline bool FormatTenLowest(Scratch& scratch, const char* pattern) {
    const long v = -2147483646L;
    // snprintf returns the length without the terminator: 4 letters, 119 characters of fields and
    // 5 for ";GDID" give 128. Only the length is compared, not the text.
    return std::snprintf(scratch.text, sizeof scratch.text, pattern, v, v, v, v, v, v, v, v, v,
                         v) == 128;
}

// ---- the table ---------------------------------------------------------------

// A row's call in one line: the lambda over the handle and the scratch.
#define KYN_CALL_OF(expression)                    \
    [](KynHandle h, Scratch& scratch) -> int32_t { \
        (void)h;                                   \
        (void)scratch;                             \
        return static_cast<int32_t>(expression);   \
    }
// The parameter must be called scratch, because the expressions handed in, and KYN_FORMATS within
// them, use that name directly. The lambda captures nothing and so converts to the plain pointer a
// row stores.
#define KYN_REFERENCE(expression) [](Scratch& scratch) -> bool { return (expression); }

// The sixteen multi-axis moves, each with all ten axes at the lowest position
// (the longest text), and the first one also with three ordinary values. The
// calls are lambdas rather than templates over the export's address, which a
// Windows program cannot use as a constant.
#define KYN_TEN_LOWEST(Move)                                                            \
    [](KynHandle h, Scratch&) -> int32_t { return Move(h, KYN_ALL_AXES, kTenLowest); }, \
        [](KynHandle h, Scratch&) -> int32_t {                                          \
            return Move##Wait(h, KYN_ALL_AXES, kTenLowest, 5000);                       \
        }

// Appends seventeen rows: eight moves, each plain and waiting, and one move of three axes. They
// are built in a loop because only the function, the four letters of the command and the pattern
// differ; steps, suffix and expected result are the same for all eight.
inline void AddMultiAxisRows(std::vector<ExportRow>& rows) {
    struct Move {
        const char* name;
        // KYN_TEN_LOWEST expands to two lambdas with a comma between them, which fill this field
        // and the next. The plain call must therefore stay directly in front of the waiting one.
        Call call;
        Call call_and_wait;
        // The four letters that open the text. They make the expected step, while the reference
        // pattern repeats them in its own literal; nothing compares the two, so a change to one
        // has to be made in the other by hand.
        const char* prefix;
        Reference reference;
    };
    // The names are used as they stand for the plain rows and with Wait appended for the others,
    // just as the macro forms the waiting function's name. Each entry thus has to name the
    // function it passes to the macro, or the row would be listed under the wrong export.
    const Move moves[] = {
        {"MoveKynIndependentAbs", KYN_TEN_LOWEST(MoveKynIndependentAbs), "AAMA",
         KYN_REFERENCE(
             FormatTenLowest(scratch, "AAMA%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld;GDID"))},
        {"MoveKynIndependentRel", KYN_TEN_LOWEST(MoveKynIndependentRel), "AAMR",
         KYN_REFERENCE(
             FormatTenLowest(scratch, "AAMR%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld;GDID"))},
        {"MoveKynLinearAbs", KYN_TEN_LOWEST(MoveKynLinearAbs), "AAMT",
         KYN_REFERENCE(
             FormatTenLowest(scratch, "AAMT%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld;GDID"))},
        {"MoveKynLinearRel", KYN_TEN_LOWEST(MoveKynLinearRel), "AAML",
         KYN_REFERENCE(
             FormatTenLowest(scratch, "AAML%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld;GDID"))},
        {"MoveKynIndependentAbsMt", KYN_TEN_LOWEST(MoveKynIndependentAbsMt), "AMMA",
         KYN_REFERENCE(
             FormatTenLowest(scratch, "AMMA%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld;GDID"))},
        {"MoveKynIndependentRelMt", KYN_TEN_LOWEST(MoveKynIndependentRelMt), "AMMR",
         KYN_REFERENCE(
             FormatTenLowest(scratch, "AMMR%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld;GDID"))},
        {"MoveKynLinearAbsMt", KYN_TEN_LOWEST(MoveKynLinearAbsMt), "AMMT",
         KYN_REFERENCE(
             FormatTenLowest(scratch, "AMMT%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld;GDID"))},
        {"MoveKynLinearRelMt", KYN_TEN_LOWEST(MoveKynLinearRelMt), "AMML",
         KYN_REFERENCE(
             FormatTenLowest(scratch, "AMML%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld;GDID"))},
    };
    for (const Move& move : moves) {
        // The text the library is expected to send, put together without its number formatting:
        // fixed fields between the prefix and ";GDID". An error in how the library writes a number
        // then shows as a difference in the request.
        const std::string text = std::string(move.prefix) + kTenLowestFields + ";GDID";
        // The done flags of all ten axes are cleared before the text goes out. In the other order
        // a move that ends quickly could have its fresh flag wiped.
        rows.push_back({.name = std::string(move.name) + "/ten_axes",
                        .call = move.call,
                        .expected = KynSuccess,
                        .steps = {ClearDone(KYN_ALL_AXES), Send(text)},
                        .reference = move.reference});
        // The same text and one read of the done flags after it. Without the prepared hook the
        // axes would not be done at that first read, and the call would make more requests than
        // the row lists. The reference is shared, since the text to format is the same.
        rows.push_back({.name = std::string(move.name) + "Wait/ten_axes",
                        .call = move.call_and_wait,
                        .expected = KynSuccess,
                        .steps = {ClearDone(KYN_ALL_AXES), Send(text), ReadDone()},
                        .prepare = MovesFinishAtOnce,
                        .reference = move.reference});
    }
    // The case with gaps in the mask: only the three chosen axes are cleared, and the text has to
    // keep the commas of the others so that each number stays in its axis's place. Its length is 4
    // letters, 16 characters of numbers, 9 commas and 5 for ";GDID", 34 in all.
    rows.push_back(
        {.name = "MoveKynIndependentAbs/three_axes",
         .call = KYN_CALL_OF(MoveKynIndependentAbs(h, kThreeAxesMask, kThreeAxes)),
         .expected = KynSuccess,
         .steps = {ClearDone(kThreeAxesMask), Send("AAMA1000,,-25000,,,,,,,123456;GDID")},
         .reference = KYN_REFERENCE(
             KYN_FORMATS("AAMA%ld,,%ld,,,,,,,%ld;GDID", 34, 1000L, -25000L, 123456L))});
}

// Builds the table anew on every call and returns it by value, so a caller may change its copy.
// The work goes in three stages: the rows written out here, the multi-axis rows, and then the
// exports filled in for both. In the rows each query comes directly after Pause(5), and each
// waiting call is its plain form with one ReadDone at the end.
inline std::vector<ExportRow> ExportRows() {
    // Used for the masks in the expected steps; the calls spell the axis out for themselves.
    const uint32_t y = KYN_AXIS_Y;
    // An example of how a row fits together is MoveKynAxisAbs: the call moves Y to 1000, the steps
    // expect Y's done flag to be cleared and "AYMA1000;GDID" to be sent, and the reference formats
    // the same 13 characters. Some rows show less obvious behaviour: one axis's position is still
    // read as the whole 80-byte block, the reverse limit search takes a positive speed and sends
    // it with a minus, and a ramp chosen for all axes sends a short text of its own. The handle
    // row opens a second card, leaving the handle it is given alone.
    std::vector<ExportRow> rows = {
        // ---- handle, transport, identification
        {.name = "GetKynHandle+CloseKynHandle",
         .exports = {"GetKynHandle", "CloseKynHandle"},
         .call = KYN_CALL_OF(CloseKynHandle(GetKynHandle("simbenchsecond")) == 1 ? 0 : 1),
         .expected = 0},
        {.name = "SendKynTextCommand",
         .call = KYN_CALL_OF(SendKynTextCommand(h, "AYMA1000;GDID")),
         .expected = KynSuccess,
         .steps = {Send("AYMA1000;GDID")}},
        {.name = "SendString",
         .call = KYN_CALL_OF(SendString(h, "AYMA1000;GDID")),
         .expected = KynSuccess,
         .steps = {Send("AYMA1000;GDID")}},
        {.name = "SendKynQueryCommand",
         .call = KYN_CALL_OF(SendKynQueryCommand(h, "AYRV", scratch.reply)),
         .expected = KynSuccess,
         .reply = kOneValueReply,
         .steps = {Pause(5), Query("AYRV")}},
        {.name = "SendAndGetString",
         .call = KYN_CALL_OF(SendAndGetString(h, "AYRV", scratch.reply)),
         .expected = KynSuccess,
         .reply = kOneValueReply,
         .steps = {Pause(5), Query("AYRV")}},
        {.name = "GetKynControllerDescription",
         .call = KYN_CALL_OF(GetKynControllerDescription(h, scratch.reply)),
         .expected = KynSuccess,
         .reply = kDescriptionReply,
         .steps = {Pause(5), Query("WY")}},
        {.name = "GetKynDriverVersion",
         .call = KYN_CALL_OF(GetKynDriverVersion(h, scratch.text)),
         .expected = 1,
         .steps = {Read(KYN_IOCTL_GET_DRIVER_VERSION, 80)}},
        {.name = "GetKynDllVersion",
         .call = KYN_CALL_OF(GetKynDllVersion(scratch.text, 64) == scratch.text ? 0 : 1),
         .expected = 0},
        {.name = "KynResultText",
         .call = KYN_CALL_OF(KynResultText(KynInvalidAxis)[0] == 'T' ? 0 : 1),
         .expected = 0},
        {.name = "KynWait",
         .call = KYN_CALL_OF(KynWait(5)),
         .expected = KynSuccess,
         .steps = {Pause(5)}},

        // ---- single-axis motion
        {.name = "MoveKynAxisAbs",
         .call = KYN_CALL_OF(MoveKynAxisAbs(h, KYN_AXIS_Y, 1000)),
         .expected = KynSuccess,
         .steps = {ClearDone(y), Send("AYMA1000;GDID")},
         .reference = KYN_REFERENCE(KYN_FORMATS("AYMA%ld;GDID", 13, 1000L))},
        {.name = "MoveKynAxisAbs/lowest",
         .call = KYN_CALL_OF(MoveKynAxisAbs(h, KYN_AXIS_K, -2147483646)),
         .expected = KynSuccess,
         .steps = {ClearDone(KYN_AXIS_K), Send("AKMA-2147483646;GDID")},
         .reference = KYN_REFERENCE(KYN_FORMATS("AKMA%ld;GDID", 20, -2147483646L))},
        {.name = "MoveKynAxisAbsWait",
         .call = KYN_CALL_OF(MoveKynAxisAbsWait(h, KYN_AXIS_Y, 1000, 5000)),
         .expected = KynSuccess,
         .steps = {ClearDone(y), Send("AYMA1000;GDID"), ReadDone()},
         .prepare = MovesFinishAtOnce,
         .reference = KYN_REFERENCE(KYN_FORMATS("AYMA%ld;GDID", 13, 1000L))},
        {.name = "MoveKynAxisRel",
         .call = KYN_CALL_OF(MoveKynAxisRel(h, KYN_AXIS_Y, -250)),
         .expected = KynSuccess,
         .steps = {ClearDone(y), Send("AYMR-250;GDID")},
         .reference = KYN_REFERENCE(KYN_FORMATS("AYMR%ld;GDID", 13, -250L))},
        {.name = "MoveKynAxisRelWait",
         .call = KYN_CALL_OF(MoveKynAxisRelWait(h, KYN_AXIS_Y, -250, 5000)),
         .expected = KynSuccess,
         .steps = {ClearDone(y), Send("AYMR-250;GDID"), ReadDone()},
         .prepare = MovesFinishAtOnce,
         .reference = KYN_REFERENCE(KYN_FORMATS("AYMR%ld;GDID", 13, -250L))},
        {.name = "MoveKynAxisIndefinite",
         .call = KYN_CALL_OF(MoveKynAxisIndefinite(h, KYN_AXIS_Y, -4000000)),
         .expected = KynSuccess,
         .steps = {Send("AYJG-4000000;")},
         .reference = KYN_REFERENCE(KYN_FORMATS("AYJG%ld;", 13, -4000000L))},
        {.name = "MoveKynAxisFractional",
         .call = KYN_CALL_OF(MoveKynAxisFractional(h, KYN_AXIS_Y, 1234.567891)),
         .expected = KynSuccess,
         .steps = {Send("AYJF1234.567891;")},
         .reference = KYN_REFERENCE(KYN_FORMATS("AYJF%f;", 16, 1234.567891))},
        {.name = "MoveKynAxisFractional/lowest",
         .call = KYN_CALL_OF(MoveKynAxisFractional(h, KYN_AXIS_Y, -2000.0)),
         .expected = KynSuccess,
         .steps = {Send("AYJF-2000.000000;")},
         .reference = KYN_REFERENCE(KYN_FORMATS("AYJF%f;", 17, -2000.0))},
        {.name = "MoveKynAxisOneStep",
         .call = KYN_CALL_OF(MoveKynAxisOneStep(h, KYN_AXIS_Y, 1)),
         .expected = KynSuccess,
         .steps = {Send("AYMMMO;")}},
        {.name = "StopKynAxis",
         .call = KYN_CALL_OF(StopKynAxis(h, KYN_AXIS_Y)),
         .expected = KynSuccess,
         .steps = {Send("AYST")}},
        {.name = "StopAllKynAxes",
         .call = KYN_CALL_OF(StopAllKynAxes(h)),
         .expected = KynSuccess,
         .steps = {Send("SA")}},
        {.name = "KillAllKynMotion",
         .call = KYN_CALL_OF(KillAllKynMotion(h)),
         .expected = KynSuccess,
         .steps = {Request(KYN_IOCTL_WRITE_REGISTERS, {KYN_REG_CONTROL, 1, 2}, 0), Pause(10),
                   ReadRegisters(KYN_REG_CONTROL, 1)},
         .prepare = StopConfirms},
        {.name = "ResetKynController",
         .call = KYN_CALL_OF(ResetKynController(h)),
         .expected = KynSuccess,
         .steps = {Request(KYN_IOCTL_WRITE_REGISTERS, {KYN_REG_CONTROL, 1, 4}, 0), Pause(10),
                   ReadRegisters(KYN_REG_STATE, 1)},
         .prepare = ResetIsDone},

        // ---- homing and limits
        {.name = "FindKynAxisFwdLimit",
         .call = KYN_CALL_OF(FindKynAxisFwdLimit(h, KYN_AXIS_Y, 1000, 1000)),
         .expected = KynSuccess,
         .reply = "PNL",
         .steps = {Send("AYLNJG1000;"), Pause(100), Pause(5), Query("QA")},
         .reference = KYN_REFERENCE(KYN_FORMATS("AYLNJG%ld;", 11, 1000L))},
        {.name = "FindKynAxisRevLimit",
         .call = KYN_CALL_OF(FindKynAxisRevLimit(h, KYN_AXIS_Y, 1000, 1000)),
         .expected = KynSuccess,
         .reply = "MNL",
         .steps = {Send("AYLNJG-1000;"), Pause(100), Pause(5), Query("QA")},
         .reference = KYN_REFERENCE(KYN_FORMATS("AYLNJG-%ld;", 12, 1000L))},
        {.name = "HomeKynAxisFwdUseEncoder",
         .call = KYN_CALL_OF(HomeKynAxisFwdUseEncoder(h, KYN_AXIS_Y, -5000)),
         .expected = KynSuccess,
         .steps = {ClearDone(y), Send("AYHEHM-5000;ID")},
         .reference = KYN_REFERENCE(KYN_FORMATS("AYHEHM%ld;ID", 14, -5000L))},
        {.name = "HomeKynAxisFwdUseEncoderWait",
         .call = KYN_CALL_OF(HomeKynAxisFwdUseEncoderWait(h, KYN_AXIS_Y, -5000, 5000)),
         .expected = KynSuccess,
         .steps = {ClearDone(y), Send("AYHEHM-5000;ID"), ReadDone()},
         .prepare = MovesFinishAtOnce,
         .reference = KYN_REFERENCE(KYN_FORMATS("AYHEHM%ld;ID", 14, -5000L))},
        {.name = "HomeKynAxisFwdUseSwitch",
         .call = KYN_CALL_OF(HomeKynAxisFwdUseSwitch(h, KYN_AXIS_Y, -5000)),
         .expected = KynSuccess,
         .steps = {ClearDone(y), Send("AYHSHM-5000;ID")},
         .reference = KYN_REFERENCE(KYN_FORMATS("AYHSHM%ld;ID", 14, -5000L))},
        {.name = "HomeKynAxisFwdUseSwitchWait",
         .call = KYN_CALL_OF(HomeKynAxisFwdUseSwitchWait(h, KYN_AXIS_Y, -5000, 5000)),
         .expected = KynSuccess,
         .steps = {ClearDone(y), Send("AYHSHM-5000;ID"), ReadDone()},
         .prepare = MovesFinishAtOnce,
         .reference = KYN_REFERENCE(KYN_FORMATS("AYHSHM%ld;ID", 14, -5000L))},
        {.name = "HomeKynAxisRevUseEncoder",
         .call = KYN_CALL_OF(HomeKynAxisRevUseEncoder(h, KYN_AXIS_Y, -5000)),
         .expected = KynSuccess,
         .steps = {ClearDone(y), Send("AYHEHR-5000;ID")},
         .reference = KYN_REFERENCE(KYN_FORMATS("AYHEHR%ld;ID", 14, -5000L))},
        {.name = "HomeKynAxisRevUseEncoderWait",
         .call = KYN_CALL_OF(HomeKynAxisRevUseEncoderWait(h, KYN_AXIS_Y, -5000, 5000)),
         .expected = KynSuccess,
         .steps = {ClearDone(y), Send("AYHEHR-5000;ID"), ReadDone()},
         .prepare = MovesFinishAtOnce,
         .reference = KYN_REFERENCE(KYN_FORMATS("AYHEHR%ld;ID", 14, -5000L))},
        {.name = "HomeKynAxisRevUseSwitch",
         .call = KYN_CALL_OF(HomeKynAxisRevUseSwitch(h, KYN_AXIS_Y, -5000)),
         .expected = KynSuccess,
         .steps = {ClearDone(y), Send("AYHSHR-5000;ID")},
         .reference = KYN_REFERENCE(KYN_FORMATS("AYHSHR%ld;ID", 14, -5000L))},
        {.name = "HomeKynAxisRevUseSwitchWait",
         .call = KYN_CALL_OF(HomeKynAxisRevUseSwitchWait(h, KYN_AXIS_Y, -5000, 5000)),
         .expected = KynSuccess,
         .steps = {ClearDone(y), Send("AYHSHR-5000;ID"), ReadDone()},
         .prepare = MovesFinishAtOnce,
         .reference = KYN_REFERENCE(KYN_FORMATS("AYHSHR%ld;ID", 14, -5000L))},
        // ---- positions
        {.name = "GetKynAxisMotorPosition",
         .call = KYN_CALL_OF(GetKynAxisMotorPosition(h, KYN_AXIS_Y, &scratch.value)),
         .expected = KynSuccess,
         .steps = {Read(KYN_IOCTL_READ_POSITIONS, 80)},
         .prepare = PositionsOfBothSigns},
        {.name = "GetKynAxisEncoderPosition",
         .call = KYN_CALL_OF(GetKynAxisEncoderPosition(h, KYN_AXIS_K, &scratch.value)),
         .expected = KynSuccess,
         .steps = {Read(KYN_IOCTL_READ_POSITIONS, 80)},
         .prepare = PositionsOfBothSigns},
        {.name = "GetSelectedKynMotorPositions",
         .call = KYN_CALL_OF(GetSelectedKynMotorPositions(h, KYN_ALL_AXES, scratch.values)),
         .expected = KynSuccess,
         .steps = {Read(KYN_IOCTL_READ_POSITIONS, 80)},
         .prepare = PositionsOfBothSigns},
        {.name = "GetSelectedKynEncoderPositions",
         .call = KYN_CALL_OF(GetSelectedKynEncoderPositions(h, 0x155, scratch.values)),
         .expected = KynSuccess,
         .steps = {Read(KYN_IOCTL_READ_POSITIONS, 80)},
         .prepare = PositionsOfBothSigns},
        {.name = "GetMotorPositions",
         .call = KYN_CALL_OF(GetMotorPositions(h, scratch.values)),
         .expected = KynSuccess,
         .steps = {Read(KYN_IOCTL_READ_POSITIONS, 80)},
         .prepare = PositionsOfBothSigns},
        {.name = "GetEncoderPositions",
         .call = KYN_CALL_OF(GetEncoderPositions(h, scratch.values)),
         .expected = KynSuccess,
         .steps = {Read(KYN_IOCTL_READ_POSITIONS, 80)},
         .prepare = PositionsOfBothSigns},
        {.name = "GetPositionData",
         .call = KYN_CALL_OF(GetPositionData(h, scratch.values)),
         .expected = KynSuccess,
         .steps = {Read(KYN_IOCTL_READ_POSITIONS, 80)},
         .prepare = PositionsOfBothSigns},
        {.name = "GetKynAxisAbsoluteEncoderPosition",
         .call = KYN_CALL_OF(GetKynAxisAbsoluteEncoderPosition(h, KYN_AXIS_R, &scratch.value)),
         .expected = KynSuccess,
         .steps = {ReadRegisters(KYN_REG_ABS_ENCODERS, 10)},
         .prepare = PositionsOfBothSigns},
        {.name = "GetAbsoluteEncoderPositions",
         .call = KYN_CALL_OF(GetAbsoluteEncoderPositions(h, scratch.values)),
         .expected = KynSuccess,
         .steps = {ReadRegisters(KYN_REG_ABS_ENCODERS, 10)},
         .prepare = PositionsOfBothSigns},

        // ---- flags and sensors
        {.name = "GetAllKynDoneFlags",
         .call = KYN_CALL_OF(GetAllKynDoneFlags(h, &scratch.word)),
         .expected = KynSuccess,
         .steps = {Read(KYN_IOCTL_GET_DONE_FLAGS, 4)},
         .prepare = FlagsAndInputs},
        {.name = "GetDoneFlags",
         .call = KYN_CALL_OF(GetDoneFlags(h, &scratch.word)),
         .expected = KynSuccess,
         .steps = {Read(KYN_IOCTL_GET_DONE_FLAGS, 4)},
         .prepare = FlagsAndInputs},
        {.name = "GetAllKynLimitFlags",
         .call = KYN_CALL_OF(GetAllKynLimitFlags(h, &scratch.word)),
         .expected = 5,
         .steps = {Read(KYN_IOCTL_GET_LIMIT_FLAGS, 4)},
         .prepare = FlagsAndInputs},
        {.name = "GetLimitFlags",
         .call = KYN_CALL_OF(GetLimitFlags(h, &scratch.word)),
         .expected = 5,
         .steps = {Read(KYN_IOCTL_GET_LIMIT_FLAGS, 4)},
         .prepare = FlagsAndInputs},
        {.name = "GetAllKynSlipFlags",
         .call = KYN_CALL_OF(GetAllKynSlipFlags(h, &scratch.word)),
         .expected = KynSuccess,
         .steps = {Read(KYN_IOCTL_GET_SLIP_FLAGS, 4)},
         .prepare = FlagsAndInputs},
        {.name = "GetSlipFlags",
         .call = KYN_CALL_OF(GetSlipFlags(h, &scratch.word)),
         .expected = KynSuccess,
         .steps = {Read(KYN_IOCTL_GET_SLIP_FLAGS, 4)},
         .prepare = FlagsAndInputs},
        {.name = "GetKynControllerFlags",
         .call = KYN_CALL_OF(GetKynControllerFlags(h, &scratch.word)),
         .expected = KynSuccess,
         .steps = {Read(KYN_IOCTL_GET_CONTROLLER_FLAGS, 4)},
         .prepare = FlagsAndInputs},
        {.name = "GetStatusFlags",
         .call = KYN_CALL_OF(GetStatusFlags(h, &scratch.word)),
         .expected = KynSuccess,
         .steps = {Read(KYN_IOCTL_GET_CONTROLLER_FLAGS, 4)},
         .prepare = FlagsAndInputs},
        {.name = "ClrKynDoneFlags",
         .call = KYN_CALL_OF(ClrKynDoneFlags(h, 0x3FF)),
         .expected = KynSuccess,
         .steps = {Request(KYN_IOCTL_CLEAR_DONE_FLAGS, {0x3FF}, 0)}},
        {.name = "ClrDoneFlags",
         .call = KYN_CALL_OF(ClrDoneFlags(h, 0x3FF)),
         .expected = KynSuccess,
         .steps = {Request(KYN_IOCTL_CLEAR_DONE_FLAGS, {0x3FF}, 0)}},
        {.name = "ClrKynLimitFlags",
         .call = KYN_CALL_OF(ClrKynLimitFlags(h, 0x3FF)),
         .expected = KynSuccess,
         .steps = {Request(KYN_IOCTL_CLEAR_LIMIT_FLAGS, {0x3FF}, 0)}},
        {.name = "ClrLimitFlags",
         .call = KYN_CALL_OF(ClrLimitFlags(h, 0x3FF)),
         .expected = KynSuccess,
         .steps = {Request(KYN_IOCTL_CLEAR_LIMIT_FLAGS, {0x3FF}, 0)}},
        {.name = "ClrKynSlipFlags",
         .call = KYN_CALL_OF(ClrKynSlipFlags(h, 0x3FF)),
         .expected = KynSuccess,
         .steps = {Request(KYN_IOCTL_CLEAR_SLIP_FLAGS, {0x3FF}, 0)}},
        {.name = "ClrSlipFlags",
         .call = KYN_CALL_OF(ClrSlipFlags(h, 0x3FF)),
         .expected = KynSuccess,
         .steps = {Request(KYN_IOCTL_CLEAR_SLIP_FLAGS, {0x3FF}, 0)}},
        {.name = "ClrKynControllerFlags",
         .call = KYN_CALL_OF(ClrKynControllerFlags(h, 0x8001)),
         .expected = KynSuccess,
         .steps = {Request(KYN_IOCTL_CLEAR_CONTROLLER_FLAGS, {0x8001}, 0)}},
        {.name = "ClrStatusFlags",
         .call = KYN_CALL_OF(ClrStatusFlags(h, 0x8001)),
         .expected = KynSuccess,
         .steps = {Request(KYN_IOCTL_CLEAR_CONTROLLER_FLAGS, {0x8001}, 0)}},
        {.name = "GetKynAxisDoneFlag",
         .call = KYN_CALL_OF(GetKynAxisDoneFlag(h, KYN_AXIS_Y, &scratch.value)),
         .expected = KynSuccess,
         .steps = {Read(KYN_IOCTL_GET_DONE_FLAGS, 4)},
         .prepare = FlagsAndInputs},
        {.name = "GetKynAxisLimitFlag",
         .call = KYN_CALL_OF(GetKynAxisLimitFlag(h, KYN_AXIS_Y, &scratch.value)),
         .expected = KynSuccess,
         .steps = {Read(KYN_IOCTL_GET_LIMIT_FLAGS, 4)},
         .prepare = FlagsAndInputs},
        {.name = "GetKynAxisSlipFlag",
         .call = KYN_CALL_OF(GetKynAxisSlipFlag(h, KYN_AXIS_Y, &scratch.value)),
         .expected = KynSuccess,
         .steps = {Read(KYN_IOCTL_GET_SLIP_FLAGS, 4)},
         .prepare = FlagsAndInputs},
        {.name = "GetKynAxisFlags",
         .call = KYN_CALL_OF(GetKynAxisFlags(h, KYN_AXIS_Y, &scratch.word)),
         .expected = KynSuccess,
         .reply = kAxisStatusReply,
         .steps = {ReadDone(), Read(KYN_IOCTL_GET_LIMIT_FLAGS, 4), Pause(5), Query("AYQA")},
         .prepare = FlagsAndInputs},
        {.name = "GetKynEncoderFlags",
         .call = KYN_CALL_OF(GetKynEncoderFlags(h, KYN_AXIS_Y, &scratch.word)),
         .expected = KynSuccess,
         .reply = kEncoderStatusReply,
         .steps = {Read(KYN_IOCTL_GET_SLIP_FLAGS, 4), Pause(5), Query("AYEA")},
         .prepare = FlagsAndInputs},
        {.name = "GetKynLimitSensors",
         .call = KYN_CALL_OF(GetKynLimitSensors(h, &scratch.word)),
         .expected = KynSuccess,
         .steps = {ReadRegisters(KYN_REG_LIMIT_INPUTS, 1)},
         .prepare = FlagsAndInputs},
        {.name = "GetKynHomeSensors",
         .call = KYN_CALL_OF(GetKynHomeSensors(h, &scratch.word)),
         .expected = KynSuccess,
         .steps = {ReadRegisters(KYN_REG_HOME_INPUTS, 1)},
         .prepare = FlagsAndInputs},

        // ---- parameter readback
        {.name = "GetKynAxisVelocity",
         .call = KYN_CALL_OF(GetKynAxisVelocity(h, KYN_AXIS_Y, &scratch.value)),
         .expected = KynSuccess,
         .reply = kOneValueReply,
         .steps = {Pause(5), Query("AYRV")},
         .reference = ScanOneValue},
        {.name = "GetKynAxisAcceleration",
         .call = KYN_CALL_OF(GetKynAxisAcceleration(h, KYN_AXIS_Y, &scratch.value)),
         .expected = KynSuccess,
         .reply = kOneValueReply,
         .steps = {Pause(5), Query("AYRC")},
         .reference = ScanOneValue},
        {.name = "GetSelectedKynVelocities",
         .call = KYN_CALL_OF(GetSelectedKynVelocities(h, KYN_ALL_AXES, scratch.values)),
         .expected = KynSuccess,
         .reply = kTenValueReply,
         .steps = {Pause(5), Query("AMRV")},
         .reference = ScanTenValues},
        {.name = "GetSelectedKynAccelerations",
         .call = KYN_CALL_OF(GetSelectedKynAccelerations(h, KYN_ALL_AXES, scratch.values)),
         .expected = KynSuccess,
         .reply = kTenValueReply,
         .steps = {Pause(5), Query("AMRC")},
         .reference = ScanTenValues},

        // ---- motion profile
        {.name = "SetKynAxisPosition",
         .call = KYN_CALL_OF(SetKynAxisPosition(h, KYN_AXIS_Y, -2147483646)),
         .expected = KynSuccess,
         .steps = {Send("AYLP-2147483646;")},
         .reference = KYN_REFERENCE(KYN_FORMATS("AYLP%ld;", 16, -2147483646L))},
        {.name = "SetKynAxisBaseVelocity",
         .call = KYN_CALL_OF(SetKynAxisBaseVelocity(h, KYN_AXIS_Y, 500)),
         .expected = KynSuccess,
         .steps = {Send("AYVB500;")},
         .reference = KYN_REFERENCE(KYN_FORMATS("AYVB%ld;", 8, 500L))},
        {.name = "SetKynAxisVelocity",
         .call = KYN_CALL_OF(SetKynAxisVelocity(h, KYN_AXIS_Y, 25000)),
         .expected = KynSuccess,
         .steps = {Send("AYVL25000;")},
         .reference = KYN_REFERENCE(KYN_FORMATS("AYVL%ld;", 10, 25000L))},
        {.name = "SetKynAxisAcceleration",
         .call = KYN_CALL_OF(SetKynAxisAcceleration(h, KYN_AXIS_Y, 8000000)),
         .expected = KynSuccess,
         .steps = {Send("AYAC8000000;")},
         .reference = KYN_REFERENCE(KYN_FORMATS("AYAC%ld;", 12, 8000000L))},
        {.name = "SelectKynCosineRamp",
         .call = KYN_CALL_OF(SelectKynCosineRamp(h, KYN_AXIS_Y)),
         .expected = KynSuccess,
         .steps = {Send("AYSC")}},
        {.name = "SelectKynCosineRamp/all",
         .call = KYN_CALL_OF(SelectKynCosineRamp(h, KYN_ALL_AXES)),
         .expected = KynSuccess,
         .steps = {Send("CN")}},
        {.name = "SelectKynLinearRamp",
         .call = KYN_CALL_OF(SelectKynLinearRamp(h, KYN_AXIS_Y)),
         .expected = KynSuccess,
         .steps = {Send("AYLA")}},
        {.name = "SelectKynLinearRamp/all",
         .call = KYN_CALL_OF(SelectKynLinearRamp(h, KYN_ALL_AXES)),
         .expected = KynSuccess,
         .steps = {Send("PF")}},
        {.name = "SelectKynParabolicRamp",
         .call = KYN_CALL_OF(SelectKynParabolicRamp(h, KYN_AXIS_Y, 10)),
         .expected = KynSuccess,
         .steps = {Send("AYPR10;")},
         .reference = KYN_REFERENCE(KYN_FORMATS("AYPR%d;", 7, 10))},
        {.name = "SelectKynParabolicRamp/all",
         .call = KYN_CALL_OF(SelectKynParabolicRamp(h, KYN_ALL_AXES, 0)),
         .expected = KynSuccess,
         .steps = {Send("PN")}},
        {.name = "SelectKynSCurveRamp",
         .call = KYN_CALL_OF(SelectKynSCurveRamp(h, KYN_AXIS_Y, 5)),
         .expected = KynSuccess,
         .steps = {Send("AYSS5;")},
         .reference = KYN_REFERENCE(KYN_FORMATS("AYSS%d;", 6, 5))},

        // ---- encoder and hold
        {.name = "EnableKynSlipDetection",
         .call = KYN_CALL_OF(EnableKynSlipDetection(h, KYN_AXIS_Y)),
         .expected = KynSuccess,
         .steps = {Send("AYIS")}},
        {.name = "SetKynAxisPidEnable",
         .call = KYN_CALL_OF(SetKynAxisPidEnable(h, KYN_AXIS_Y, 1)),
         .expected = KynSuccess,
         .steps = {Send("AYHN")}},
        {.name = "SetKynEncoderHoldMode",
         .call = KYN_CALL_OF(SetKynEncoderHoldMode(h, KYN_AXIS_Y, 0)),
         .expected = KynSuccess,
         .steps = {Send("AYHF")}},
        {.name = "SetKynEncoderRatio",
         .call = KYN_CALL_OF(SetKynEncoderRatio(h, KYN_AXIS_Y, 32000, 1250)),
         .expected = KynSuccess,
         .steps = {Send("AYER32000,1250;")},
         .reference = KYN_REFERENCE(KYN_FORMATS("AYER%d,%d;", 15, 32000, 1250))},
        {.name = "SetKynHoldDeadBand",
         .call = KYN_CALL_OF(SetKynHoldDeadBand(h, KYN_AXIS_Y, 12)),
         .expected = KynSuccess,
         .steps = {Send("AYHD12;")},
         .reference = KYN_REFERENCE(KYN_FORMATS("AYHD%d;", 7, 12))},
        {.name = "SetKynEncoderSlipTolerance",
         .call = KYN_CALL_OF(SetKynEncoderSlipTolerance(h, KYN_AXIS_Y, 400)),
         .expected = KynSuccess,
         .steps = {Send("AYES400;")},
         .reference = KYN_REFERENCE(KYN_FORMATS("AYES%d;", 8, 400))},
        {.name = "SetKynHoldGain",
         .call = KYN_CALL_OF(SetKynHoldGain(h, KYN_AXIS_Y, 32000)),
         .expected = KynSuccess,
         .steps = {Send("AYHG32000;")},
         .reference = KYN_REFERENCE(KYN_FORMATS("AYHG%d;", 10, 32000))},
        {.name = "SetKynHoldVelocity",
         .call = KYN_CALL_OF(SetKynHoldVelocity(h, KYN_AXIS_Y, 4000000)),
         .expected = KynSuccess,
         .steps = {Send("AYHV4000000;")},
         .reference = KYN_REFERENCE(KYN_FORMATS("AYHV%d;", 12, 4000000))},

        // ---- limit and home inputs
        {.name = "DefineKynHomeAsSwitchClosed",
         .call = KYN_CALL_OF(DefineKynHomeAsSwitchClosed(h, KYN_AXIS_Y)),
         .expected = KynSuccess,
         .steps = {Send("AYHL")}},
        {.name = "DefineKynHomeAsSwitchOpen",
         .call = KYN_CALL_OF(DefineKynHomeAsSwitchOpen(h, KYN_AXIS_Y)),
         .expected = KynSuccess,
         .steps = {Send("AYHH")}},
        {.name = "SetKynAxisOvertravelDetect",
         .call = KYN_CALL_OF(SetKynAxisOvertravelDetect(h, KYN_AXIS_Y, 1)),
         .expected = KynSuccess,
         .steps = {Send("AYLN")}},
        {.name = "ConfigureKynAxisLimitInput",
         .call = KYN_CALL_OF(ConfigureKynAxisLimitInput(h, KYN_AXIS_Y, 0)),
         .expected = KynSuccess,
         .steps = {Send("AYLL")}},
        {.name = "SetKynSoftLimitsMode",
         .call = KYN_CALL_OF(SetKynSoftLimitsMode(h, KYN_AXIS_Y, 1)),
         .expected = KynSuccess,
         .steps = {Send("AYSL")}},

        // ---- I/O bits and auxiliary outputs
        {.name = "GetKynIOBitConfig",
         .call = KYN_CALL_OF(GetKynIOBitConfig(h, &scratch.word)),
         .expected = KynSuccess,
         .reply = kConfigReply,
         .steps = {Pause(5), Query("AXRB")},
         .reference = KYN_REFERENCE(ScanHex(kConfigReply + 1, 0xF0F3, scratch))},
        {.name = "ConfigureAllKynIOBits",
         .call = KYN_CALL_OF(ConfigureAllKynIOBits(h, 0xF0F3)),
         .expected = KynSuccess,
         .steps = {Send("BDF0F3;")},
         .reference = KYN_REFERENCE(KYN_FORMATS("BD%X;", 7, 0xF0F3u))},
        {.name = "GetAllKynIOBits",
         .call = KYN_CALL_OF(GetAllKynIOBits(h, &scratch.word)),
         .expected = KynSuccess,
         .reply = kLevelsReply,
         .steps = {Pause(5), Query("BX")},
         .reference = KYN_REFERENCE(ScanHex(kLevelsReply, 0x1A2B, scratch))},
        {.name = "SetAllKynIOBits",
         .call = KYN_CALL_OF(SetAllKynIOBits(h, 0xFFFF)),
         .expected = KynSuccess,
         .steps = {Send("BSFFFF;")},
         .reference = KYN_REFERENCE(KYN_FORMATS("BS%X;", 7, 0xFFFFu))},
        {.name = "GetKynIOBit",
         .call = KYN_CALL_OF(GetKynIOBit(h, 3, &scratch.value)),
         .expected = KynSuccess,
         .reply = kLevelsReply,
         .steps = {Pause(5), Query("BX")},
         .reference = KYN_REFERENCE(ScanHex(kLevelsReply, 0x1A2B, scratch))},
        {.name = "SetKynIOBit",
         .call = KYN_CALL_OF(SetKynIOBit(h, 12, 1)),
         .expected = KynSuccess,
         .steps = {Send("BH12;")},
         .reference = KYN_REFERENCE(KYN_FORMATS("BH%d;", 5, 12))},
        {.name = "EnableKynAxisAuxOutAutoMode",
         .call = KYN_CALL_OF(EnableKynAxisAuxOutAutoMode(h, KYN_AXIS_Y, 1)),
         .expected = KynSuccess,
         .steps = {Send("AYPA0;")}},
        {.name = "SetKynAxisAuxOutSettleTime",
         .call = KYN_CALL_OF(SetKynAxisAuxOutSettleTime(h, KYN_AXIS_Y, 1000)),
         .expected = KynSuccess,
         .steps = {Send("AYSE1000;")},
         .reference = KYN_REFERENCE(KYN_FORMATS("AYSE%d;", 9, 1000))},
        {.name = "SetKynAxisAuxOutBit",
         .call = KYN_CALL_OF(SetKynAxisAuxOutBit(h, KYN_AXIS_Y, 1)),
         .expected = KynSuccess,
         .steps = {Send("AYAN")}},
        {.name = "SetSelectedKynAuxOutBits",
         .call = KYN_CALL_OF(SetSelectedKynAuxOutBits(h, KYN_ALL_AXES, 1)),
         .expected = KynSuccess,
         .steps = {Send("AMAN1,1,1,1,1,1,1,1,1,1;")}},

        // ---- bulk streaming
        {.name = "GetCmdBufferFree",
         .call = KYN_CALL_OF(GetCmdBufferFree(h) == 1024 ? 0 : 1),
         .expected = 0,
         .steps = {Read(KYN_IOCTL_GET_COMMAND_SPACE, 4)}},
        {.name = "KYN_GetCommandBufferSelection",
         .call = KYN_CALL_OF(KYN_GetCommandBufferSelection(h, &scratch.value)),
         .expected = KynSuccess,
         .steps = {Read(KYN_IOCTL_GET_BUFFER_SELECTION, 4)}},
        {.name = "KYN_SetCommandBuffer",
         .call = KYN_CALL_OF(KYN_SetCommandBuffer(h, 0, 500000)),
         .expected = KynSuccess,
         .steps = {Send(";#BB500000;")},
         .reference = KYN_REFERENCE(KYN_FORMATS(";#BB%ld;", 11, 500000L))},
        {.name = "KYN_SetCommandBuffer/ordinary",
         .call = KYN_CALL_OF(KYN_SetCommandBuffer(h, 1, 0)),
         .expected = KynSuccess,
         .steps = {Send(";#BN;")}},
        {.name = "KYN_BigBufferSendBlock",
         .call =
             KYN_CALL_OF(KYN_BigBufferSendBlock(h, BulkBlock(), kBulkBlockSize, &scratch.value)),
         .expected = KynSuccess,
         .steps = {BulkRequest()}},
        {.name = "KYN_GetBigBufferFreeSpace",
         .call = KYN_CALL_OF(KYN_GetBigBufferFreeSpace(h, &scratch.value)),
         .expected = KynSuccess,
         .steps = {Read(KYN_IOCTL_GET_BULK_SPACE, 4)}},
        {.name = "KYN_FlushBigBuffer",
         .call = KYN_CALL_OF(KYN_FlushBigBuffer(h)),
         .expected = KynSuccess,
         .steps = {Send(";#BF")}},
    };
    // Has to come before the loop below, because the rows added here carry no exports of their own
    // and get them there like the others.
    AddMultiAxisRows(rows);
    // A function with a second name is one address with two symbols, and a
    // profiler names it by either; a row counts both.
    static const char* const kSecondNames[][2] = {
        {"SendKynTextCommand", "SendString"},   {"SendKynQueryCommand", "SendAndGetString"},
        {"GetAllKynDoneFlags", "GetDoneFlags"}, {"GetAllKynLimitFlags", "GetLimitFlags"},
        {"GetAllKynSlipFlags", "GetSlipFlags"}, {"GetKynControllerFlags", "GetStatusFlags"},
        {"ClrKynDoneFlags", "ClrDoneFlags"},    {"ClrKynLimitFlags", "ClrLimitFlags"},
        {"ClrKynSlipFlags", "ClrSlipFlags"},    {"ClrKynControllerFlags", "ClrStatusFlags"},
    };
    // Goes by reference, as the rows in the table themselves are completed.
    for (ExportRow& row : rows) {
        // The row that opens and closes a handle lists its two functions itself. Its name joins
        // them with a plus sign, so the name is not that of any function.
        if (!row.exports.empty()) continue;
        // Cuts the case off the name: "SelectKynCosineRamp/all" gives "SelectKynCosineRamp".
        // Without a slash find returns npos, and substr then takes the whole name.
        const std::string function = row.name.substr(0, row.name.find('/'));
        // The row's own function comes first; a second name, if there is one, is appended after
        // it.
        row.exports = {function};
        for (const auto& names : kSecondNames) {
            // Both directions are tested because either name may have a row of its own: the
            // SendString row ends with SendString and SendKynTextCommand, and the
            // SendKynTextCommand row with the same two in the other order. No function is in more
            // than one pair, so a row gets at most two names. Comparing a std::string with the
            // array's pointer compares the characters, not the addresses.
            if (function == names[0]) row.exports.push_back(names[1]);
            if (function == names[1]) row.exports.push_back(names[0]);
        }
    }
    return rows;
}

#undef KYN_CALL_OF
#undef KYN_REFERENCE
#undef KYN_TEN_LOWEST
}  // namespace kynbench
