// The escape sequences both systems' terminals understand.
#include <cstdio>

#include "terminal.h"

namespace kynctl {

namespace {

constexpr char kHome[] = "\x1b[H";
constexpr char kClearToLineEnd[] = "\x1b[K";
constexpr char kClearBelow[] = "\x1b[J";

}  // namespace

// A member although it reads no state: frames belong on the screen a
// LiveScreen has switched to, and only there.
// NOLINTNEXTLINE(readability-convert-member-functions-to-static)
void LiveScreen::Draw(const std::string& frame) {
    std::string out = kHome;
    size_t start = 0;
    while (start < frame.size()) {
        size_t end = frame.find('\n', start);
        if (end == std::string::npos) end = frame.size();
        out.append(frame, start, end - start);
        out += kClearToLineEnd;
        out += "\r\n";
        start = end + 1;
    }
    out += kClearBelow;
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

void DrawProgressLine(const std::string& line) {
    std::printf("\r%s%s", line.c_str(), kClearToLineEnd);
    std::fflush(stdout);
}

void EndProgressLine() {
    std::printf("\r%s", kClearToLineEnd);
    std::fflush(stdout);
}

}  // namespace kynctl
