// What kynctl needs of the terminal: whether standard output is one, Ctrl-C
// as a flag to poll, and a screen redrawn in place that is given back as it
// was. One source file per system implements it.
#pragma once

#include <memory>
#include <string>

namespace kynctl {

bool StdoutIsTerminal();

// Readies a terminal on standard output for the escape sequences kynctl
// writes (Windows consoles need their virtual-terminal mode switched on).
void PrepareTerminal();

// While one exists, Ctrl-C (and a hang-up or termination request) sets a flag
// instead of ending the process; the previous handling comes back with its end.
class InterruptCatcher {
public:
    InterruptCatcher();
    ~InterruptCatcher();
    InterruptCatcher(const InterruptCatcher&) = delete;
    InterruptCatcher& operator=(const InterruptCatcher&) = delete;

    // Whether a signal came while a catcher was in place; it stays so after
    // the catcher ends, until the next one begins.
    static bool Interrupted() noexcept;
};

// The alternate screen with the cursor hidden and typed keys not echoed, for a
// view redrawn in place; the destructor restores the screen, the cursor and
// the terminal's modes.
class LiveScreen {
public:
    LiveScreen();
    ~LiveScreen();
    LiveScreen(const LiveScreen&) = delete;
    LiveScreen& operator=(const LiveScreen&) = delete;

    // Writes a whole frame over the last one in a single write: each line is
    // overwritten and cleared to its end, then the rest of the screen, so no
    // line is ever blank in between (no flicker).
    void Draw(const std::string& frame);

private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

// One progress line redrawn in place (carriage return, clear to end of line).
void DrawProgressLine(const std::string& line);
// Ends the progress line so that later output starts on a fresh line.
void EndProgressLine();

}  // namespace kynctl
