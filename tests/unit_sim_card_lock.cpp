// The card lock on its own: whatever the mix of short and long holds, no two
// threads are ever inside together, no waiter sleeps through the release that
// frees the lock, a thread that keeps taking it does not shut the others out,
// and the thread running a hook takes it again while others wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "driver/card_lock.h"

namespace {

using kynsim::CardLock;
using kynsim::FastMutex;
using SteadyClock = std::chrono::steady_clock;

// Fails the run, rather than leaving it hanging, when the threads are not all
// done in a minute: a waiter that sleeps through its wake never returns.
class Watchdog {
public:
    explicit Watchdog(const char* what) : what_(what) {}
    ~Watchdog() {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_one();
        watcher_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    void Watch() {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::minutes(1), [this] { return done_; })) {
            std::fprintf(stderr, "%s: the threads were not done after a minute\n", what_);
            std::_Exit(1);
        }
    }

    const char* what_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::thread watcher_{[this] { Watch(); }};
};

// Keeps the calling thread busy for about us microseconds.
void BusyFor(int us) {
    const SteadyClock::time_point until = SteadyClock::now() + std::chrono::microseconds(us);
    while (SteadyClock::now() < until) {}
}

// Threads that each take the lock rounds times. Every hold_every-th round of a
// thread holds it for hold_us, long past a waiter's spinning, so that waiters
// go to sleep and must be woken; the rest are a few plain writes. Checks that
// no hold overlaps another and that no write is lost.
template <typename Lock>
void CountUnderTheLock(int threads, int rounds, int hold_every, int hold_us) {
    Lock lock;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    uint64_t first = 0;   // guarded by lock, as second
    uint64_t second = 0;  // always equal to first outside the lock
    {
        const Watchdog watchdog("CountUnderTheLock");
        std::vector<std::thread> pool;
        pool.reserve(static_cast<size_t>(threads));
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([&, t] {
                for (int i = 0; i < rounds; ++i) {
                    const std::lock_guard held(lock);
                    if (inside.fetch_add(1, std::memory_order_relaxed) != 0) overlapped = true;
                    if (first != second) overlapped = true;
                    ++first;
                    if ((i + t) % hold_every == 0) BusyFor(hold_us);
                    ++second;
                    inside.fetch_sub(1, std::memory_order_relaxed);
                }
            });
        }
        for (std::thread& thread : pool) thread.join();
    }
    EXPECT_FALSE(overlapped.load());
    EXPECT_EQ(first, static_cast<uint64_t>(threads) * static_cast<uint64_t>(rounds));
    EXPECT_EQ(second, first);
}

struct Mix {
    const char* name;
    int threads;
    int rounds;
    int hold_every;  // every this many rounds a thread holds the lock long
    int hold_us;
};

// Short holds only (waiters spin and seldom sleep), some long holds among many
// short ones (waiters sleep and are woken among releases that need no wake),
// and long holds only (every waiter sleeps).
constexpr Mix kMixes[] = {
    {"short holds", 16, 10000, 1 << 30, 0},
    {"some long holds", 16, 2000, 100, 300},
    {"long holds", 8, 40, 1, 200},
};

TEST(CardLock, NoTwoThreadsAreInsideAndNoWaiterIsLeftAsleep) {
    for (const Mix& mix : kMixes) {
        SCOPED_TRACE(mix.name);
        CountUnderTheLock<FastMutex>(mix.threads, mix.rounds, mix.hold_every, mix.hold_us);
        CountUnderTheLock<CardLock>(mix.threads, mix.rounds, mix.hold_every, mix.hold_us);
    }
}

// The lock favours the thread that has it, but a waiter still gets it while
// that thread goes on taking it as fast as it can.
TEST(CardLock, AThreadThatKeepsTakingItDoesNotShutTheOthersOut) {
    constexpr int kOthers = 4;
    constexpr int kTakes = 200;
    FastMutex lock;
    std::atomic<int> others_left{kOthers};
    std::atomic<bool> greedy_running{false};
    uint64_t greedy_takes = 0;  // guarded by lock
    uint64_t other_takes = 0;   // guarded by lock
    {
        const Watchdog watchdog("AThreadThatKeepsTakingItDoesNotShutTheOthersOut");
        std::thread greedy([&] {
            while (others_left.load(std::memory_order_relaxed) != 0) {
                const std::lock_guard held(lock);
                if (++greedy_takes == 1000) greedy_running = true;
            }
        });
        std::vector<std::thread> others;
        others.reserve(kOthers);
        for (int t = 0; t < kOthers; ++t) {
            others.emplace_back([&] {
                while (!greedy_running.load()) std::this_thread::yield();
                for (int i = 0; i < kTakes; ++i) {
                    const std::lock_guard held(lock);
                    ++other_takes;
                }
                others_left.fetch_sub(1);
            });
        }
        for (std::thread& other : others) other.join();
        greedy.join();
    }
    EXPECT_EQ(other_takes, static_cast<uint64_t>(kOthers) * kTakes);
    EXPECT_GE(greedy_takes, 1000u);
}

// The thread running the card's hook takes the lock again, even while other
// threads wait for it, and the lock is free for them only after its last release.
TEST(CardLock, TheHookThreadTakesItAgainWhileOthersWait) {
    constexpr int kWaiters = 4;
    CardLock lock;
    std::atomic<int> waiting{0};
    std::atomic<bool> outer_released{false};
    std::atomic<bool> too_early{false};
    uint64_t takes = 0;  // guarded by lock
    const Watchdog watchdog("TheHookThreadTakesItAgainWhileOthersWait");
    lock.lock();
    std::vector<std::thread> waiters;
    waiters.reserve(kWaiters);
    for (int t = 0; t < kWaiters; ++t) {
        waiters.emplace_back([&] {
            waiting.fetch_add(1);
            const std::lock_guard held(lock);
            if (!outer_released.load()) too_early = true;
            ++takes;
        });
    }
    while (waiting.load() != kWaiters) std::this_thread::yield();
    {
        const CardLock::HookScope hook(lock);
        for (int depth = 0; depth < 3; ++depth) lock.lock();  // would wait forever without the mark
        BusyFor(300);  // the waiters spin out and go to sleep meanwhile
        for (int depth = 0; depth < 3; ++depth) lock.unlock();
        BusyFor(300);  // an inner release that freed the lock would let a waiter in now
    }
    outer_released = true;
    lock.unlock();
    for (std::thread& waiter : waiters) waiter.join();
    EXPECT_FALSE(too_early.load());
    EXPECT_EQ(takes, static_cast<uint64_t>(kWaiters));
}

}  // namespace
