// What a command runs with: the open card and how its output is shown.
#pragma once

#include <functional>

#include "session.h"

namespace kynctl {

struct Context {
    Session& card;
    bool terminal = false;  // standard output is a terminal: progress and live views
};

// What a parsed command line runs once the card is open.
using Action = std::function<void(Context&)>;

}  // namespace kynctl
