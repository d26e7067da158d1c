// The terminal on POSIX systems: termios for the echo, sigaction for Ctrl-C.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "terminal.h"

namespace kynctl {

namespace {

// volatile sig_atomic_t is a type that a signal handler may portably write while the interrupted
// code reads it.
volatile sig_atomic_t interrupted = 0;

void OnInterrupt(int /*signal*/) { interrupted = 1; }

constexpr int kCaughtSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous_actions[3];
std::atomic<int> catchers{0};

constexpr char kEnterScreen[] = "\x1b[?1049h\x1b[?25l";
constexpr char kLeaveScreen[] = "\x1b[?25h\x1b[?1049l";

}  // namespace

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

void PrepareTerminal() {}

InterruptCatcher::InterruptCatcher() {
    // Only the outermost catcher installs the handlers and clears the flag; installing again would
    // save OnInterrupt as the previous action and lose the real one.
    if (catchers++ != 0) return;
    interrupted = 0;
    // sa_flags stays zero: without SA_RESTART a blocking system call can return early with EINTR,
    // which lets a polling loop see the flag.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < 3; ++i) sigaction(kCaughtSignals[i], &action, &previous_actions[i]);
}

InterruptCatcher::~InterruptCatcher() {
    if (--catchers != 0) return;
    for (size_t i = 0; i < 3; ++i) sigaction(kCaughtSignals[i], &previous_actions[i], nullptr);
}

bool InterruptCatcher::Interrupted() noexcept { return interrupted != 0; }

struct LiveScreen::Saved {
    bool have_modes = false;
    termios modes{};
};

LiveScreen::LiveScreen() : saved_(std::make_unique<Saved>()) {
    // Fails when standard input is no terminal; have_modes then stays false and the destructor
    // leaves the modes alone.
    if (tcgetattr(STDIN_FILENO, &saved_->modes) == 0) {
        saved_->have_modes = true;
        termios quiet = saved_->modes;
        // Only ECHO is cleared; ISIG stays as it was, so Ctrl-C can still raise SIGINT.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::fputs(kEnterScreen, stdout);
    std::fflush(stdout);
}

LiveScreen::~LiveScreen() {
    std::fputs(kLeaveScreen, stdout);
    std::fflush(stdout);
    if (saved_->have_modes) tcsetattr(STDIN_FILENO, TCSANOW, &saved_->modes);
}

}  // namespace kynctl
