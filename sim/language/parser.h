// The grammar of the card's command texts. A text is a chain of commands:
// "A" + axis letter selects one axis, "AA" or "AM" makes the next command take
// one field per axis, every other pair of capital letters is a command of the
// table, a number follows its command directly and is closed by ";" (or the
// end of the text), and a ";" may close a command without a number. The parser
// reads one step at a time, so that the same code checks a whole text before
// anything runs and then runs it, or runs a program step by step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "command_row.h"
#include "motion/axis.h"

namespace kynsim::ctrl {

struct Arguments {
    ArgKind kind = ArgKind::None;
    int64_t values[kAxisCount] =
        {};                // Integer, Optional, Hex: [0]; Pair: [0], [1]; Fields: per axis
    uint32_t present = 0;  // Fields: bit i when axis i has a value; others: bit 0
    double fixed = 0;      // Fixed
};

enum class StepKind : uint8_t { Select, Command };

struct Step {
    StepKind kind = StepKind::Command;
    size_t offset = 0;  // where the step begins in the text
    int axis = -1;      // Select: the axis chosen
    const CommandRow* command = nullptr;
    bool many_axes = false;  // the command came after "AA" or "AM"
    Arguments args;
};

struct ParseError {
    size_t offset = 0;
    const char* reason = "";
};

class Parser {
public:
    // Reads text from offset from, finding each mnemonic's row with find.
    Parser(std::string_view text, CommandFinder find, size_t from = 0) noexcept
        : text_(text), find_(find), at_(from) {}

    bool AtEnd() const noexcept { return at_ >= text_.size(); }
    size_t Offset() const noexcept { return at_; }
    // Reads the next step; false with error set when the text is malformed.
    bool Next(Step& step, ParseError& error) noexcept;

private:
    static bool Fail(ParseError& error, size_t offset, const char* reason) noexcept;
    bool ReadArguments(ArgKind kind, const CommandRow& command, Arguments& args,
                       ParseError& error) noexcept;
    bool ReadInteger(int64_t& value, bool required, const CommandRow& command, bool& present,
                     ParseError& error) noexcept;
    bool ReadFixed(double& value, const CommandRow& command, ParseError& error) noexcept;
    bool ReadHex(int64_t& value, const CommandRow& command, ParseError& error) noexcept;
    bool ReadFields(Arguments& args, const CommandRow& command, ParseError& error) noexcept;
    bool ReadClosing(bool after_number, ParseError& error) noexcept;
    char Peek() const noexcept { return AtEnd() ? '\0' : text_[at_]; }

    std::string_view text_;
    CommandFinder find_;
    size_t at_;
};

}  // namespace kynsim::ctrl
