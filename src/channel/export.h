// What every source file that defines exports includes: the public header
// with exports marked for the shared library, and the second-name helper.
#pragma once

#ifndef KYN_BUILDING_LIBRARY
#define KYN_BUILDING_LIBRARY 1
#endif
#include "kynvarlex.h"

// Gives an export its second name. On ELF systems it is an alias of the same
// symbol; on Windows the module definition file gives the second name its own
// ordinal on the same address, so nothing is emitted here.
#if defined(_WIN32)
#define KYN_SECOND_NAME(second, first)
#else
// second is the name the macro declares, which takes no parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define KYN_SECOND_NAME(second, first) \
    extern "C" decltype(first) second __attribute__((alias(#first)));
// NOLINTEND(bugprone-macro-parentheses)
#endif
