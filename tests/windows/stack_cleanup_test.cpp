// 32-bit x86: every export removes its own arguments from the stack, as the
// applications that call it expect. Each export is called through a small
// assembly routine that pushes the arguments, calls, and measures how far the
// stack pointer came back. A callee-cleans function gives back exactly the
// bytes its arguments took; a caller-cleans one gives back none, and an
// application calling it would lose that much stack on every call.
//
// The exports of kynvarlex-sim.dll are reached through its import library, so
// a 32-bit program linking the DLL by its decorated names is tested too; every
// export is called on a virtual card with the virtual clock, so the waits cost
// no time. The exports of kynvarlex.dll are loaded by name and called with a
// null handle, which every driver request refuses.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "kynsim.h"
#include "kynvarlex.h"

#if !defined(__i386__)
#error "The stack-cleanup test is for 32-bit x86 only"
#endif

// uint32_t KynPoppedByCallee(const void* function, const uint32_t* words,
//                            uint32_t count)
// Pushes words[count-1] .. words[0] (so words[0] is the first argument), calls
// function and returns how many bytes of them the function removed. The stack
// pointer is kept in edi, which every convention preserves across a call, and
// restored afterwards whatever the function did.
extern "C" uint32_t KynPoppedByCallee(const void* function, const uint32_t* words, uint32_t count);
asm(R"(
    .text
    .globl _KynPoppedByCallee
    .def _KynPoppedByCallee; .scl 2; .type 32; .endef
_KynPoppedByCallee:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 12(%ebp), %esi
    movl 16(%ebp), %ecx
    movl %esp, %edi
1:  testl %ecx, %ecx
    jz 2f
    pushl -4(%esi,%ecx,4)
    decl %ecx
    jmp 1b
2:  call *8(%ebp)
    movl %esp, %eax
    subl %edi, %eax
    movl 16(%ebp), %ecx
    leal (%eax,%ecx,4), %eax
    movl %edi, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

namespace {

// Zeroed room for whatever an export reads or writes through a pointer: empty
// texts in, reply areas, version areas and value arrays out.
alignas(16) uint8_t scratch[4096];

// The argument words of one call: the handle first, every other pointer to
// the scratch area, every number 0 (an axis of 0 is refused at once, a
// time-out of 0 ends a wait after one read).
template <typename T>
void AppendArgument(std::vector<uint32_t>& words, size_t index, KynHandle handle) {
    if constexpr (std::is_pointer_v<T>) {
        const void* value = index == 0 && std::is_same_v<T, KynHandle> ? handle : scratch;
        words.push_back(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value)));
    } else if constexpr (std::is_floating_point_v<T>) {
        static_assert(sizeof(T) == 8);
        words.push_back(0);
        words.push_back(0);
    } else {
        static_assert(sizeof(T) <= 4, "an argument type this test does not know");
        words.push_back(0);
    }
}

template <typename Pointer>
struct Signature;
template <typename R, typename... Arguments>
struct Signature<R(__attribute__((stdcall))*)(Arguments...)> {
    static std::vector<uint32_t> Words(KynHandle handle) {
        std::vector<uint32_t> words;
        size_t index = 0;
        (AppendArgument<Arguments>(words, index++, handle), ...);
        return words;
    }
};
// A caller-cleans declaration still gets its arguments; the measurement then
// shows the fault.
template <typename R, typename... Arguments>
struct Signature<R (*)(Arguments...)> : Signature<R(__attribute__((stdcall))*)(Arguments...)> {};

struct Export {
    const char* name;
    const void* linked;  // through kynvarlex-sim.dll's import library
    std::vector<uint32_t> (*words)(KynHandle handle);
};

#define KYN_STACK_ONE(ordinal, name) \
    {#name, reinterpret_cast<const void*>(&name), &Signature<decltype(&name)>::Words},
#define KYN_STACK_TWO(ordinal, name, ordinal2, name2) \
    KYN_STACK_ONE(ordinal, name) KYN_STACK_ONE(ordinal2, name2)
const Export kExports[] = {KYN_EXPORT_ORDINALS(KYN_STACK_ONE, KYN_STACK_TWO)};
#undef KYN_STACK_ONE
#undef KYN_STACK_TWO

constexpr const char* kCard = "simstack";

TEST(StackCleanup, EveryExportOfTheSimulatorDllRemovesItsOwnArguments) {
    KynSimUseVirtualClock(1);
    for (const Export& entry : kExports) {
        SCOPED_TRACE(entry.name);
        KynSimReset();
        KynHandle handle = GetKynHandle(kCard);
        ASSERT_NE(handle, nullptr);
        std::memset(scratch, 0, sizeof scratch);
        const std::vector<uint32_t> words = entry.words(handle);
        const uint32_t popped =
            KynPoppedByCallee(entry.linked, words.data(), static_cast<uint32_t>(words.size()));
        EXPECT_EQ(popped, 4 * words.size());
    }
    KynSimReset();
}

TEST(StackCleanup, EveryExportOfTheProductionDllRemovesItsOwnArguments) {
    HMODULE library = LoadLibraryA("kynvarlex.dll");
    ASSERT_NE(library, nullptr) << "LoadLibrary failed with error " << GetLastError();
    for (const Export& entry : kExports) {
        // With no card these two wait five seconds of real time for a
        // confirmation; their code is the same as in the simulator DLL.
        if (std::strcmp(entry.name, "KillAllKynMotion") == 0 ||
            std::strcmp(entry.name, "ResetKynController") == 0)
            continue;
        SCOPED_TRACE(entry.name);
        const void* function = reinterpret_cast<const void*>(GetProcAddress(library, entry.name));
        ASSERT_NE(function, nullptr);
        std::memset(scratch, 0, sizeof scratch);
        const std::vector<uint32_t> words = entry.words(nullptr);
        const uint32_t popped =
            KynPoppedByCallee(function, words.data(), static_cast<uint32_t>(words.size()));
        EXPECT_EQ(popped, 4 * words.size());
    }
    FreeLibrary(library);
}

// The measurement itself: a caller-cleans function gives nothing back, so a
// wrong convention cannot pass unseen.
extern "C" __attribute__((cdecl, noinline)) int32_t CallerCleans(int32_t a, int32_t b) {
    return a + b;
}
extern "C" __attribute__((stdcall, noinline)) int32_t CalleeCleans(int32_t a, int32_t b) {
    return a - b;
}

TEST(StackCleanup, TheProbeTellsTheTwoConventionsApart) {
    const uint32_t words[] = {7, 5};
    EXPECT_EQ(KynPoppedByCallee(reinterpret_cast<const void*>(&CallerCleans), words, 2), 0u);
    EXPECT_EQ(KynPoppedByCallee(reinterpret_cast<const void*>(&CalleeCleans), words, 2), 8u);
}

}  // namespace
