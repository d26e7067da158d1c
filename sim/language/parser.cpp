/*
 * Turns command text into steps, one per call of Next, with all progress held in at_. Next tells
 * an axis selection from a command, finds the command's row through find_, and lets the row's
 * argument kind pick the reader. The readers move at_ past what they take and check numbers
 * against the row's limits, then ReadClosing deals with the ";". A failure carries the offset and
 * reason out through ParseError, and at_ may then stand inside the failed step.
 */
#include "parser.h"

namespace kynsim::ctrl {

namespace {

// Digits beyond this make a number out of every range without overflowing.
constexpr int64_t kHuge = int64_t{1} << 40;

bool IsCapital(char c) noexcept { return c >= 'A' && c <= 'Z'; }
bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// The -1 also ends a run of digits at the end of the text, where Peek gives '\0'.
int HexDigit(char c) noexcept {
    if (IsDigit(c)) return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// True for Optional even when its number was left out, so Next tests args.present as well.
bool TakesNumber(ArgKind kind) noexcept { return kind != ArgKind::None && kind != ArgKind::Absent; }

}  // namespace

bool Parser::Fail(ParseError& error, size_t offset, const char* reason) noexcept {
    error = {offset, reason};
    return false;
}

bool Parser::Next(Step& step, ParseError& error) noexcept {
    step = Step{};
    step.offset = at_;
    // Two characters must remain, so a call at the end of the text fails too; callers test AtEnd
    // first.
    if (at_ + 1 >= text_.size() || !IsCapital(text_[at_]) || !IsCapital(text_[at_ + 1]))
        return Fail(error, at_, "expected a command of two capital letters");
    const char first = text_[at_];
    const char second = text_[at_ + 1];
    // Only the ten axis letters select. "AN" is no axis and goes on to the table lookup, while
    // "AX" ends here without reading an argument or a ";".
    if (first == 'A' && AxisIndexOf(second) >= 0) {
        step.kind = StepKind::Select;
        step.axis = AxisIndexOf(second);
        at_ += 2;
        return true;
    }
    // The mnemonic starts after any prefix: in "AAMR" name_at becomes 2 and "MR" is looked up.
    // Errors about the mnemonic then point at it, not at the prefix.
    size_t name_at = at_;
    if (first == 'A' && (second == 'A' || second == 'M')) {
        step.many_axes = true;
        name_at += 2;
        if (name_at + 1 >= text_.size() || !IsCapital(text_[name_at]) ||
            !IsCapital(text_[name_at + 1])) {
            return Fail(error, name_at, "expected a command after the multi-axis prefix");
        }
    }
    step.command = find_(text_.substr(name_at, 2));
    if (step.command == nullptr) return Fail(error, name_at, "unknown command");
    const ArgKind kind = step.many_axes ? step.command->many_axes : step.command->one_axis;
    if (kind == ArgKind::Absent) return Fail(error, name_at, "not a multi-axis command");
    at_ = name_at + 2;
    if (!ReadArguments(kind, *step.command, step.args, error)) return false;
    // An Optional argument left out counts as no number, so the next command may follow without a
    // ";".
    return ReadClosing(TakesNumber(kind) && step.args.present != 0, error);
}

bool Parser::ReadArguments(ArgKind kind, const CommandRow& command, Arguments& args,
                           ParseError& error) noexcept {
    args.kind = kind;
    bool present = false;
    switch (kind) {
        case ArgKind::Absent:
        case ArgKind::None: return true;
        case ArgKind::Integer:
        case ArgKind::Optional:
            if (!ReadInteger(args.values[0], kind == ArgKind::Integer, command, present, error))
                return false;
            args.present = present ? 1u : 0u;
            return true;
        case ArgKind::Fixed: args.present = 1; return ReadFixed(args.fixed, command, error);
        case ArgKind::Hex: args.present = 1; return ReadHex(args.values[0], command, error);
        case ArgKind::Pair:
            args.present = 1;
            if (!ReadInteger(args.values[0], true, command, present, error)) return false;
            if (Peek() != ',') return Fail(error, at_, "expected \",\" and a second number");
            ++at_;
            return ReadInteger(args.values[1], true, command, present, error);
        case ArgKind::Fields: return ReadFields(args, command, error);
    }
    return true;
}

// An empty field succeeds with present false and value untouched unless required is set. A lone
// "-" fails either way, because the sign has already been consumed.
bool Parser::ReadInteger(int64_t& value, bool required, const CommandRow& command, bool& present,
                         ParseError& error) noexcept {
    const size_t start = at_;
    const bool negative = Peek() == '-';
    if (negative) ++at_;
    if (!IsDigit(Peek())) {
        if (required || negative) return Fail(error, at_, "expected a number");
        present = false;
        return true;
    }
    int64_t magnitude = 0;
    while (IsDigit(Peek())) {
        // The test comes before the multiplication, so the magnitude stays below about 1.1e13.
        // Later digits are still consumed, which leaves at_ after the whole number.
        if (magnitude < kHuge) magnitude = magnitude * 10 + (text_[at_] - '0');
        ++at_;
    }
    value = negative ? -magnitude : magnitude;
    present = true;
    // The range is tested first, so accepts sees only values within low and high. The error points
    // at the sign or first digit.
    if (value < command.low || value > command.high ||
        (command.accepts != nullptr && !command.accepts(value)))
        return Fail(error, start, "number out of range");
    return true;
}

bool Parser::ReadFixed(double& value, const CommandRow& command, ParseError& error) noexcept {
    const size_t start = at_;
    const bool negative = Peek() == '-';
    if (negative) ++at_;
    // A digit must come before the point: ".5" fails, while "3." reads as 3.
    if (!IsDigit(Peek())) return Fail(error, at_, "expected a number");
    double magnitude = 0;
    while (IsDigit(Peek())) magnitude = magnitude * 10 + (text_[at_++] - '0');
    if (Peek() == '.') {
        ++at_;
        // Each digit after the point weighs a tenth of the one before: "2.25" adds 0.2 and then
        // 0.05 to 2.
        double scale = 0.1;
        while (IsDigit(Peek())) {
            magnitude += scale * (text_[at_++] - '0');
            scale /= 10;
        }
    }
    value = negative ? -magnitude : magnitude;
    if (value < static_cast<double>(command.low) || value > static_cast<double>(command.high))
        return Fail(error, start, "number out of range");
    return true;
}

bool Parser::ReadHex(int64_t& value, const CommandRow& command, ParseError& error) noexcept {
    const size_t start = at_;
    if (HexDigit(Peek()) < 0) return Fail(error, at_, "expected a hexadecimal number");
    value = 0;
    while (HexDigit(Peek()) >= 0) {
        // Stopping at 2^40 keeps the value below 2^44. Letters A to F are taken as digits, so a
        // command starting with one of them needs the ";" before it.
        if (value < kHuge) value = value * 16 + HexDigit(text_[at_]);
        ++at_;
    }
    if (value < command.low || value > command.high)
        return Fail(error, start, "number out of range");
    return true;
}

// In "100,,-50;" the fields set values[0] and values[2], and present becomes 5, bits 0 and 2.
bool Parser::ReadFields(Arguments& args, const CommandRow& command, ParseError& error) noexcept {
    for (int axis = 0;; ++axis) {
        bool present = false;
        if (!ReadInteger(args.values[axis], false, command, present, error)) return false;
        if (present) args.present |= 1u << axis;
        if (Peek() != ',') break;
        // Tested before the comma is passed, so axis never reaches kAxisCount and values is not
        // overrun.
        if (axis + 1 == kAxisCount) return Fail(error, at_, "more fields than axes");
        ++at_;
    }
    if (args.present == 0) return Fail(error, at_, "the field list names no axis");
    return true;
}

// Takes at most one ";"; a second would make the following Next fail.
bool Parser::ReadClosing(bool after_number, ParseError& error) noexcept {
    if (Peek() == ';') {
        ++at_;
        return true;
    }
    if (after_number && !AtEnd()) return Fail(error, at_, "a number must be closed by \";\"");
    return true;
}

}  // namespace kynsim::ctrl
