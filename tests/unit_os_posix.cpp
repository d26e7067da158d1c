// The POSIX pause runs its whole time even when a signal interrupts it, and
// no device opens where no card server listens.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "platform/platform.h"

namespace {

std::atomic<int> alarms{0};

void CountAlarm(int /*signal*/) { alarms.fetch_add(1); }

// ThreadSanitizer holds a signal back until the thread next enters one of its
// interceptors, and merges the repeats of one signal held meanwhile: the
// sleep is still interrupted every 20 ms, but the handler runs once, after
// the pause. The pause's length is the test there, as everywhere.
#if defined(__SANITIZE_THREAD__)
#define KYN_SIGNALS_DEFERRED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KYN_SIGNALS_DEFERRED 1
#endif
#endif
#if defined(KYN_SIGNALS_DEFERRED)
constexpr int kAlarmsCounted = 1;
#else
constexpr int kAlarmsCounted = 2;
#endif

TEST(PosixPause, ASignalDoesNotShortenThePause) {
    struct sigaction action {};
    action.sa_handler = CountAlarm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: the sleep sees EINTR
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
    itimerval timer{};
    timer.it_value.tv_usec = 20000;
    timer.it_interval.tv_usec = 20000;
    ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);

    const auto start = std::chrono::steady_clock::now();
    kyn::os::PauseMs(150);
    const auto elapsed = std::chrono::steady_clock::now() - start;

    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &previous, nullptr);
    EXPECT_GE(alarms.load(), kAlarmsCounted) << "the pause was interrupted";
    EXPECT_GE(elapsed, std::chrono::milliseconds(150));
    EXPECT_LT(elapsed, std::chrono::milliseconds(1500));
}

TEST(PosixPause, ZeroReturnsAtOnce) {
    const auto start = std::chrono::steady_clock::now();
    kyn::os::PauseMs(0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

TEST(PosixDevices, NothingOpensWithoutAServer) {
    char empty[] = "/tmp/kyn-no-server-XXXXXX";
    ASSERT_NE(mkdtemp(empty), nullptr);
    setenv("KYNVARLEX_RUNTIME_DIR", empty, 1);
    errno = 0;
    EXPECT_EQ(kyn::os::OpenDevice("\\\\.\\Kyn0"), nullptr);
    EXPECT_EQ(errno, ENOENT) << "a failed open says why";
    unsetenv("KYNVARLEX_RUNTIME_DIR");
    rmdir(empty);
    unsigned char byte = 7;
    errno = 0;
    EXPECT_FALSE(kyn::os::DeviceControl(nullptr, 0x830020C0u, "A", 2, &byte, 1));
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(byte, 7);
}

}  // namespace
