// The locks of the virtual card. FastMutex is a mutex whose free path is one
// compare-and-swap to take and one exchange to release. A thread that finds it
// held spins a short while first, reading the word and pausing the core, since
// a card's critical sections are a few tens of nanoseconds and a hand-over
// through the system costs microseconds; only then does it park (sleeps on the
// word where the system has a wait on an address, yields elsewhere). CardLock is the lock of one
// card: a FastMutex which the thread running the card's hook may take again.
//
// Only a hook runs foreign code under the lock, so only a hook can come back
// for it: the card marks the thread around the hook (HookScope), and a lock
// that finds the mutex held by its own marked thread counts a re-entry in
// place of waiting. The mark costs a thread-local look-up, paid only when a
// hook runs or the lock is contended, never on the free path.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>

namespace kynsim {

class FastMutex {
public:
    FastMutex() = default;
    FastMutex(const FastMutex&) = delete;
    FastMutex& operator=(const FastMutex&) = delete;

    bool try_lock() noexcept {
        uint32_t expected = kFree;
        return state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                              std::memory_order_relaxed);
    }
    void lock() noexcept {
        if (!try_lock()) LockContended();
    }
    void unlock() noexcept {
        if (state_.exchange(kFree, std::memory_order_release) == kContended) state_.notify_one();
    }

private:
    static constexpr uint32_t kFree = 0;
    static constexpr uint32_t kHeld = 1;
    static constexpr uint32_t kContended = 2;  // held, and someone may wait

    // Pauses spent spinning, some tens of microseconds on current cores. A
    // card's critical section is tens of nanoseconds, but with many threads on
    // one card a waiter may see many hand-overs before its turn, and each one
    // it sleeps through costs the next holder a wake-up through the system.
    static constexpr int kSpins = 8192;

    static void PauseCore() noexcept {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }

    void LockContended() noexcept {
        // Pauses that double after each lost try, so that spinners do not all
        // fight for the line at the moment it is freed.
        for (int spent = 0, pauses = 1; spent < kSpins;
             spent += pauses, pauses = std::min(pauses * 2, 32)) {
            // Read before trying, so that spinners share the line until it is freed.
            if (state_.load(std::memory_order_relaxed) == kFree && try_lock()) return;
            for (int i = 0; i < pauses; ++i) PauseCore();
        }
        // Marked contended on every try, so the release that frees it wakes a waiter.
        while (state_.exchange(kContended, std::memory_order_acquire) != kFree) {
#if defined(__linux__)
            state_.wait(kContended, std::memory_order_relaxed);  // a futex
#else
            // Elsewhere the standard library's wait may miss a wake-up (GCC 12
            // without a platform wait), so waiters yield and try again.
            std::this_thread::yield();
#endif
        }
    }

    std::atomic<uint32_t> state_{kFree};
};

class CardLock {
public:
    CardLock() = default;
    CardLock(const CardLock&) = delete;
    CardLock& operator=(const CardLock&) = delete;

    void lock() noexcept {
        if (mutex_.try_lock()) return;
        if (hook_thread_.load(std::memory_order_relaxed) == ThisThread()) {
            ++depth_;  // the hook's thread holds the lock already
            return;
        }
        mutex_.lock();
    }

    void unlock() noexcept {
        if (depth_ > 0) {  // only the holder reads or writes depth_
            --depth_;
            return;
        }
        mutex_.unlock();
    }

    // Marks the calling thread, which holds the lock, as the one running the
    // card's hook for as long as the scope lives.
    class HookScope {
    public:
        explicit HookScope(CardLock& lock) noexcept
            : lock_(lock), previous_(lock.hook_thread_.load(std::memory_order_relaxed)) {
            lock_.hook_thread_.store(ThisThread(), std::memory_order_relaxed);
        }
        ~HookScope() { lock_.hook_thread_.store(previous_, std::memory_order_relaxed); }
        HookScope(const HookScope&) = delete;
        HookScope& operator=(const HookScope&) = delete;

    private:
        CardLock& lock_;
        const void* previous_;
    };

private:
    // A value that differs between threads alive at the same time.
    static const void* ThisThread() noexcept {
        static thread_local const char tag = 0;
        return &tag;
    }

    FastMutex mutex_;
    std::atomic<const void*> hook_thread_{nullptr};
    uint32_t depth_ = 0;
};

}  // namespace kynsim
