// The terminal on Windows: the console's virtual-terminal mode for the escape
// sequences, the C runtime's signal for Ctrl-C.
#include <io.h>
#include <windows.h>

#include <csignal>
#include <cstdio>

#include "terminal.h"

namespace kynctl {

namespace {

// The C runtime runs a Ctrl-C handler on a separate thread, so the handler just sets this flag,
// which other code polls through Interrupted.
volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int /*signal*/) { interrupted = 1; }

using Handler = void (*)(int);
Handler previous_int = nullptr;
Handler previous_term = nullptr;
int catchers = 0;

constexpr char kEnterScreen[] = "\x1b[?1049h\x1b[?25l";
constexpr char kLeaveScreen[] = "\x1b[?25h\x1b[?1049l";

}  // namespace

bool StdoutIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

void PrepareTerminal() {
    const HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode fails when standard output is a file or a pipe, and nothing is changed then.
    if (GetConsoleMode(console, &mode))
        SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

InterruptCatcher::InterruptCatcher() {
    // Nested catchers share one installation; installing twice would store OnInterrupt as the
    // previous handler and lose the real one.
    if (catchers++ != 0) return;
    interrupted = 0;
    previous_int = std::signal(SIGINT, OnInterrupt);
    previous_term = std::signal(SIGTERM, OnInterrupt);
}

InterruptCatcher::~InterruptCatcher() {
    if (--catchers != 0) return;
    std::signal(SIGINT, previous_int);
    std::signal(SIGTERM, previous_term);
}

bool InterruptCatcher::Interrupted() noexcept { return interrupted != 0; }

struct LiveScreen::Saved {
    HANDLE console = nullptr;
    DWORD mode = 0;
    bool have_mode = false;
};

LiveScreen::LiveScreen() : saved_(std::make_unique<Saved>()) {
    saved_->console = GetStdHandle(STD_OUTPUT_HANDLE);
    // The mode is stored before the flag is added, so the destructor puts back exactly what was
    // found here.
    if (GetConsoleMode(saved_->console, &saved_->mode)) {
        saved_->have_mode = true;
        SetConsoleMode(saved_->console, saved_->mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
    std::fputs(kEnterScreen, stdout);
    std::fflush(stdout);
}

LiveScreen::~LiveScreen() {
    // Written and flushed while the escape mode is still on; restoring the mode first could leave
    // the console showing the sequences as text.
    std::fputs(kLeaveScreen, stdout);
    std::fflush(stdout);
    if (saved_->have_mode) SetConsoleMode(saved_->console, saved_->mode);
}

}  // namespace kynctl
