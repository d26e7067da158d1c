// Axis names on the command line: one letter (X ... K, either case), a list of
// letters separated by commas ("X,Y,Z", "z,x") or "all".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "kynvarlex.hpp"

namespace kynctl {

// The card's axes in its own order; index i has bit 1 << i.
inline constexpr std::array<char, 10> kAxisLetters{'X', 'Y', 'Z', 'T', 'U',
                                                   'V', 'R', 'S', 'W', 'K'};

constexpr kyn::Axis AxisAt(int index) { return kyn::axis_at(static_cast<size_t>(index)); }
constexpr char LetterOf(int index) { return kAxisLetters[static_cast<size_t>(index)]; }

// The axes of an expression, in the order written. Throws std::invalid_argument
// for an unknown letter, an empty item or an axis named twice.
std::vector<int> ParseAxes(std::string_view text);

uint32_t MaskOf(const std::vector<int>& axes);
kyn::Axes AxesOf(const std::vector<int>& axes);

// "X,Y,Z" for the axes in the order given.
std::string LettersOf(const std::vector<int>& axes);

// A CLI11 check for an axis expression argument.
CLI::Validator AxisExpression();

}  // namespace kynctl
