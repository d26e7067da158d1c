#include "platform/posix_served_pause.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <mutex>

#include "kyntransport.h"
#include "platform/posix_handles.h"
#include "platform/posix_transport.h"

namespace kyn::posix {

namespace {

struct NotedClock {
    DeviceHandle device = nullptr;
    pid_t server = 0;
    uint32_t rate = KYN_CLOCK_REAL;
    bool owner = false;
};

// The system's state, kept by the seam: one entry per open handle whose server keeps a
// clock of its own. A process holding more such handles than this pauses on the first ones.
constexpr size_t kNotedMax = 64;

struct Noted {
    std::mutex lock;
    NotedClock clocks[kNotedMax];
    size_t count = 0;              // under the lock
    std::atomic<bool> any{false};  // read without it: most processes note no clock
};

Noted& Clocks() noexcept {
    static Noted noted;
    return noted;
}

void SleepMicros(uint64_t us) noexcept {
    timespec left{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {}
}

// The virtual servers (each server once, however many of its cards are open) and the rate of
// the first scaled one, taken under the lock; the messages go out after it.
size_t TakeVirtual(DeviceHandle (&devices)[kNotedMax], uint32_t& scaled_rate) noexcept {
    Noted& noted = Clocks();
    std::lock_guard guard(noted.lock);
    size_t found = 0;
    scaled_rate = 0;
    for (size_t i = 0; i < noted.count; ++i) {
        const NotedClock& clock = noted.clocks[i];
        if (clock.rate != KYN_CLOCK_VIRTUAL) {
            if (scaled_rate == 0) scaled_rate = clock.rate;
            continue;
        }
        if (!clock.owner) continue;
        bool seen = false;
        for (size_t j = 0; j < i; ++j) {
            seen = seen || (noted.clocks[j].rate == KYN_CLOCK_VIRTUAL && noted.clocks[j].owner &&
                            noted.clocks[j].server == clock.server);
        }
        if (!seen) devices[found++] = clock.device;
    }
    return found;
}

}  // namespace

void NoteServerClock(DeviceHandle device, const Link& link, uint32_t role) noexcept {
    if (link.clock_rate == KYN_CLOCK_REAL) return;
    Noted& noted = Clocks();
    std::lock_guard guard(noted.lock);
    if (noted.count == kNotedMax) return;
    noted.clocks[noted.count++] = {device, link.server, link.clock_rate, role == KYN_ROLE_OWNER};
    noted.any.store(true);
}

void ForgetServerClock(DeviceHandle device) noexcept {
    Noted& noted = Clocks();
    if (!noted.any.load()) return;
    std::lock_guard guard(noted.lock);
    for (size_t i = 0; i < noted.count; ++i) {
        if (noted.clocks[i].device != device) continue;
        for (size_t j = i + 1; j < noted.count; ++j) noted.clocks[j - 1] = noted.clocks[j];
        --noted.count;
        noted.any.store(noted.count != 0);
        return;
    }
}

bool PauseOnServedClocks(uint32_t ms) noexcept {
    if (!Clocks().any.load()) return false;
    DeviceHandle devices[kNotedMax];
    uint32_t scaled_rate = 0;
    const size_t servers = TakeVirtual(devices, scaled_rate);
    const int error = errno;
    bool served = false;
    for (size_t i = 0; i < servers; ++i) {
        const HandleTurn turn(devices[i]);  // the handle's link is this thread's meanwhile
        if (turn.Get() != nullptr && ExchangePause(*turn.Get(), ms)) served = true;
    }
    errno = error;
    if (served) return true;
    if (scaled_rate == 0) return false;
    SleepMicros(uint64_t{ms} * 1000000u / scaled_rate);
    return true;
}

}  // namespace kyn::posix
