// The locks of the virtual card. FastMutex is a mutex whose free path is one
// atomic bit-set to take and one atomic subtract to release. A card's critical
// sections are a few tens of nanoseconds, while a hand-over through the system
// costs microseconds and a hand-over between cores moves every line of the
// card's state, so the lock is built to keep running on the thread that has
// it rather than to be fair:
// - A waiter spins a short while first, reading the word (so that waiters
//   share its line and do not take it from the holder) and pausing the core
//   between reads for a random time that doubles up to a bound, so that the
//   holder, which releases and takes it again a few nanoseconds later, keeps
//   it most of the time and waiters seldom cost it a cache miss.
// - For its first millisecond a waiter is patient: it takes the lock only
//   when two reads half a microsecond apart find it free, so that it takes a
//   lock its holder has left, and not one the holder is about to take again.
//   Past that, it takes the lock at any release it sees, so that a thread
//   running requests back to back does not shut the others out.
// - After some tens of microseconds of spinning it parks: it sleeps on a
//   futex on Linux. Sleepers and spinners are counted in the word, and a
//   release wakes one sleeper only when one is counted and no waiter is
//   spinning (a spinner takes a lock that is left), so that a release enters
//   the system only when the lock would otherwise be left with nobody to take
//   it. A woken waiter spins again, and sleeps again if the holder keeps the
//   lock. Elsewhere (Windows, where wine has no wait on an address) waiters
//   keep spinning and yield the core between rounds.
//
// CardLock is the lock of one card: a FastMutex which the thread running the
// card's hook may take again. Only a hook runs foreign code under the lock,
// so only a hook can come back for it: the card marks the thread around the
// hook (HookScope), and a lock that finds the mutex held by its own marked
// thread counts a re-entry in place of waiting. The mark costs a thread-local
// look-up, paid only when a hook runs or the lock is contended, never on the
// free path.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace kynsim {

// A lock's line is its own, so that threads reading it while they wait do not
// slow whoever writes what lies beside it (the next trace shard, another card).
inline constexpr size_t kLockLineBytes = 64;

class alignas(kLockLineBytes) FastMutex {
public:
    FastMutex() = default;
    FastMutex(const FastMutex&) = delete;
    FastMutex& operator=(const FastMutex&) = delete;

    bool TryLock() noexcept {
        return (state_.fetch_or(kLocked, std::memory_order_acquire) & kLocked) == 0;
    }
    void lock() noexcept {  // NOLINT(readability-identifier-naming): std::lock_guard calls lock()
        if (!TryLock()) LockContended();
    }
    void unlock() noexcept {  // NOLINT(readability-identifier-naming): std::lock_guard calls it
        const uint32_t before = state_.fetch_sub(kLocked, std::memory_order_release);
#if defined(__linux__)
        if (before >= kSleeper && (before & (kWoken | kSpinners)) == 0) WakeOne();
#else
        static_cast<void>(before);  // no sleepers where waiters do not sleep
#endif
    }

private:
    // The word: bit 0 held; bit 1 a woken sleeper is spinning; bits 2 to 15
    // the number of other waiters spinning; the bits above, the number of
    // sleepers. While anyone spins, no release needs to wake a sleeper.
    static constexpr uint32_t kLocked = 1;
    static constexpr uint32_t kWoken = 2;
    static constexpr uint32_t kSpinner = 4;
    static constexpr uint32_t kSpinners = 0xFFFC;
    static constexpr uint32_t kSleeper = 1u << 16;

    // Pauses between two reads of the word: the first bound, and the last,
    // about ten microseconds on current cores. A longer bound costs a waiter
    // latency; a shorter one makes waiters take the line from the holder, and
    // the lock with it, more often.
    static constexpr uint32_t kFirstPauses = 4;
    static constexpr uint32_t kMostPauses = 512;
    // Pauses a waiter spends spinning before it parks, some tens of microseconds:
    // long enough that a holder preempted for a moment or a brief burst does not
    // put waiters to sleep, short enough that waiters do not keep cores busy.
    static constexpr uint32_t kSpinPauses = 2048;
    // Pauses between the two reads that must both find the lock free before a
    // patient waiter takes it, about half a microsecond: longer than a holder
    // takes from its release to its next take, the line's trips between cores
    // included.
    static constexpr uint32_t kSettlePauses = 16;
    // How long a waiter is patient, leaving the lock to a holder that keeps
    // taking it again; past it, it takes the lock at any release it sees, so
    // that no thread waits much longer while another runs requests back to back.
    static constexpr std::chrono::milliseconds kPatience{1};

    using Clock = std::chrono::steady_clock;

    static void PauseCore() noexcept {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }

    // Random pause counts: a small generator, seeded per wait from the clock
    // and the waiter's stack, so that waiters that started together do not
    // read the word together.
    class Backoff {
    public:
        Backoff() noexcept : random_(Seed(this)) {}
        // Pauses for a random time up to the bound, then doubles the bound.
        // Returns the pauses spent.
        uint32_t Pause() noexcept {
            random_ ^= random_ << 13;
            random_ ^= random_ >> 17;
            random_ ^= random_ << 5;
            const uint32_t pauses = bound_ / 2 + random_ % (bound_ / 2 + 1);
            for (uint32_t i = 0; i < pauses; ++i) PauseCore();
            bound_ = std::min(bound_ * 2, kMostPauses);
            return pauses;
        }

    private:
        static uint32_t Seed(const void* place) noexcept {
            const auto now = static_cast<uint64_t>(Clock::now().time_since_epoch().count());
            const uint64_t mixed =
                (now ^ (reinterpret_cast<uintptr_t>(place) >> 4)) * 0x9E3779B97F4A7C15u;
            return static_cast<uint32_t>(mixed >> 32) | 1u;  // xorshift needs a non-zero state
        }

        uint32_t random_;
        uint32_t bound_ = kFirstPauses;
    };

    // The word as seen, without the waiter's own mark: the woken mark for a
    // woken waiter, one spinner for the others. A waiter leaves its mark as it
    // takes the lock or goes to sleep, so that the next release may wake another.
    static uint32_t WithoutWaiter(uint32_t seen, bool woken) noexcept {
        return woken ? seen & ~kWoken : seen - kSpinner;
    }

    // Takes the lock if a read finds it free.
    bool TryLockAfterRead(bool woken) noexcept {
        uint32_t seen = state_.load(std::memory_order_relaxed);
        while ((seen & kLocked) == 0) {
            const uint32_t taken = WithoutWaiter(seen, woken) | kLocked;
            if (state_.compare_exchange_weak(seen, taken, std::memory_order_acquire,
                                             std::memory_order_relaxed)) {
                return true;
            }
        }
        return false;
    }

    // As TryLockAfterRead, but a patient waiter takes the lock only if a
    // second read, kSettlePauses later, finds it still free: it leaves the lock to
    // a holder that releases and takes it again, and takes one that was left.
    bool TryLockLeft(bool woken, bool patient) noexcept {
        if (patient) {
            if ((state_.load(std::memory_order_relaxed) & kLocked) != 0) return false;
            for (uint32_t i = 0; i < kSettlePauses; ++i) PauseCore();
        }
        return TryLockAfterRead(woken);
    }

    // Spins for kSpinPauses at most; true once the lock is taken. A waiter is
    // patient for kPatience from the moment it began to wait.
    bool Spin(bool woken, bool patient) noexcept {
        Backoff backoff;
        for (uint32_t spent = 0; spent < kSpinPauses;) {
            spent += backoff.Pause();
            if (TryLockLeft(woken, patient)) return true;
        }
        return false;
    }

    // Out of line, as WakeOne: the free path is what every request runs, and
    // it stays a few instructions only if the waits are not inlined into it.
    [[gnu::noinline]] void LockContended() noexcept {
        const Clock::time_point since = Clock::now();
        state_.fetch_add(kSpinner, std::memory_order_relaxed);
        if (Spin(false, true)) return;
#if defined(__linux__)
        bool woken = false;
        for (;;) {
            const uint32_t ticket = wakes_.load(std::memory_order_acquire);
            if (!Register(woken)) return;  // found free and taken
            Futex(&wakes_, FUTEX_WAIT_PRIVATE, ticket);
            state_.fetch_sub(kSleeper, std::memory_order_relaxed);
            woken = true;
            if (Spin(true, Clock::now() - since < kPatience)) return;
        }
#else
        // Elsewhere there is no futex (and wine has no wait on an address), so
        // waiters go on spinning, and yield the core between rounds.
        for (;;) {
            std::this_thread::yield();
            if (Spin(false, Clock::now() - since < kPatience)) return;
        }
#endif
    }

#if defined(__linux__)
    static void Futex(std::atomic<uint32_t>* word, int operation, uint32_t value) noexcept {
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), operation, value, nullptr, nullptr,
                0);
    }

    // Counts the caller as a sleeper in place of its mark if the lock is still
    // held; takes the lock instead if it is free. False when it took it.
    bool Register(bool woken) noexcept {
        uint32_t seen = state_.load(std::memory_order_relaxed);
        for (;;) {
            const bool free = (seen & kLocked) == 0;
            const uint32_t next = WithoutWaiter(seen, woken) + (free ? kLocked : kSleeper);
            if (state_.compare_exchange_weak(seen, next, std::memory_order_acq_rel,
                                             std::memory_order_relaxed)) {
                return !free;
            }
        }
    }

    // Marks one sleeper woken and wakes it, unless none is left, a waiter
    // spins, or the lock was taken meanwhile (its holder's release wakes one
    // then). The ticket moves first, so that a sleeper counted but not yet
    // asleep does not fall asleep past the wake.
    [[gnu::noinline]] void WakeOne() noexcept {
        uint32_t seen = state_.load(std::memory_order_relaxed);
        do {
            if (seen < kSleeper || (seen & (kWoken | kSpinners | kLocked)) != 0) return;
        } while (!state_.compare_exchange_weak(seen, seen | kWoken, std::memory_order_acquire,
                                               std::memory_order_relaxed));
        wakes_.fetch_add(1, std::memory_order_release);
        Futex(&wakes_, FUTEX_WAKE_PRIVATE, 1);
    }

    std::atomic<uint32_t> wakes_{0};  // the futex sleepers wait on: a count of wakes
#endif

    std::atomic<uint32_t> state_{0};
};

class CardLock {
public:
    CardLock() = default;
    CardLock(const CardLock&) = delete;
    CardLock& operator=(const CardLock&) = delete;

    void lock() noexcept {  // NOLINT(readability-identifier-naming): std::lock_guard calls lock()
        if (!mutex_.TryLock()) LockHeld();
    }

    void unlock() noexcept {  // NOLINT(readability-identifier-naming): std::lock_guard calls it
        if (depth_ > 0) {     // only the holder reads or writes depth_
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
    [[gnu::noinline]] void LockHeld() noexcept {
        if (hook_thread_.load(std::memory_order_relaxed) == ThisThread()) {
            ++depth_;  // the hook's thread holds the lock already
            return;
        }
        mutex_.lock();
    }

    // A value that differs between threads alive at the same time.
    static const void* ThisThread() noexcept {
        static thread_local const char kMark = 0;
        return &kMark;
    }

    FastMutex mutex_;
    std::atomic<const void*> hook_thread_{nullptr};
    uint32_t depth_ = 0;
};

}  // namespace kynsim
