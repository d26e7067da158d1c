// No export allocates: every row of the export table (every export, with the
// reply and card state it needs) runs once to warm up, then once more with a
// counting allocator armed, and must make no heap allocation at all, neither
// in the library nor in the virtual card answering it. The replies are queued
// before the allocator is armed, as a driver's would already be there.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "support/export_table.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KYN_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KYN_UNDER_SANITIZER 1
#endif
#endif

namespace {

std::atomic<bool> armed{false};
std::atomic<uint64_t> allocations{0};

void Count() {
    if (armed.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}

// Counts the allocations made while run runs.
template <typename Run>
uint64_t AllocationsOf(Run run) {
    allocations = 0;
    armed = true;
    run();
    armed = false;
    return allocations;
}

}  // namespace

// The program's own allocator, which the libraries it loads use too: every
// form of operator new counts. A DLL on Windows keeps the allocator it was
// linked with, so there the test cannot see the library and is skipped.
void* operator new(std::size_t size) {
    Count();
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
    Count();
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete[](void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, std::size_t /*size*/) noexcept {
    std::free(block);
}
[[gnu::noinline]] void operator delete[](void* block, std::size_t /*size*/) noexcept {
    std::free(block);
}

// With glibc, C allocations count too: malloc and its kin come here first and
// go on to glibc's own. The sanitizers keep their allocator to themselves.
#if defined(__GLIBC__) && !defined(KYN_UNDER_SANITIZER)
// These are the C library's own names, which the counting must replace.
// NOLINTBEGIN(bugprone-reserved-identifier,readability-identifier-naming)
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size) {
    Count();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    Count();
    return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) {
    Count();
    return __libc_realloc(block, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
    Count();
    return __libc_memalign(alignment, size);
}
void* memalign(size_t alignment, size_t size) {
    Count();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** block, size_t alignment, size_t size) {
    Count();
    *block = __libc_memalign(alignment, size);
    return *block == nullptr ? 12 /* ENOMEM */ : 0;
}
}  // extern "C"
// NOLINTEND(bugprone-reserved-identifier,readability-identifier-naming)
#endif

namespace {

using kynbench::ExportRow;
using kynbench::Scratch;

constexpr char kCard[] = "simalloc";

// Each row on a fresh card, with the trace on or off.
void ExpectNoAllocation(const ExportRow& row, bool trace) {
    SCOPED_TRACE(row.name);
    KynSimReset();
    KynSimUseVirtualClock(1);
    KynSimTraceEnable(trace ? 1 : 0);
    const KynHandle handle = GetKynHandle(kCard);
    ASSERT_NE(handle, nullptr);
    // The library's allocations are counted, not the card controller's (its
    // log and its bulk buffer keep what they are given).
    KynSimSetInterpreter(kCard, 0);
    if (row.prepare != nullptr) row.prepare(kCard);
    Scratch scratch;
    if (row.reply != nullptr) KynSimQueueReplyText(kCard, row.reply);
    ASSERT_EQ(row.call(handle, scratch), row.expected) << "warming up";
    if (row.reply != nullptr) KynSimQueueReplyText(kCard, row.reply);
    int32_t result = -1;
    const uint64_t counted = AllocationsOf([&] { result = row.call(handle, scratch); });
    EXPECT_EQ(result, row.expected);
    EXPECT_EQ(counted, 0u) << "heap allocations in one warm call";
    KynSimSetHook(kCard, nullptr, nullptr);
    CloseKynHandle(handle);
    KynSimReset();
}

bool AllocatorSeesTheLibrary() {
#if defined(_WIN32)
    return false;
#else
    // A check of the check: the virtual card, in the shared library, allocates
    // to queue a reply, and the counter must see it.
    KynSimReset();
    KynSimCreateCard(kCard);
    const uint64_t seen = AllocationsOf([] { KynSimQueueReplyText(kCard, "seen"); });
    KynSimReset();
    return seen > 0;
#endif
}

TEST(NoAllocation, EveryExportWithTheTraceOff) {
    if (!AllocatorSeesTheLibrary())
        GTEST_SKIP()
            << "the program's allocator does not see the library's here (a DLL keeps its own)";
    const std::vector<ExportRow> rows = kynbench::ExportRows();
    ASSERT_GT(rows.size(), 100u);
    for (const ExportRow& row : rows) ExpectNoAllocation(row, false);
}

// The trace is on by default; its ring is allocated once and every event is
// recorded into it.
TEST(NoAllocation, EveryExportWithTheTraceOn) {
    if (!AllocatorSeesTheLibrary())
        GTEST_SKIP()
            << "the program's allocator does not see the library's here (a DLL keeps its own)";
    for (const ExportRow& row : kynbench::ExportRows()) ExpectNoAllocation(row, true);
}

}  // namespace
