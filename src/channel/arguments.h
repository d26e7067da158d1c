// Pointer arguments. A call refuses a null one with InvalidParameter once its
// other arguments have passed their tests, before it sends anything or
// pauses, so every result it documents for given pointers stays as it was. A
// pointer that is given but wrong remains the caller's to get right.
#pragma once

namespace kyn {

template <typename... Pointee>
constexpr bool AllGiven(const Pointee*... pointers) noexcept {
    return ((pointers != nullptr) && ...);
}

}  // namespace kyn
