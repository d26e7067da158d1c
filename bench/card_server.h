// What the benchmark programs that talk to a card server share: a private
// runtime directory, the build's kynvarlex-card started in it and stopped at
// the end, and a main that runs the rows only when everything started.
#pragma once

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kyntransport.h"

namespace kynbench {

// Makes a private directory from pattern (ending in XXXXXX) and points the
// library at its run/ folder; false when it cannot.
inline bool UsePrivateRuntime(char* pattern, std::string& dir) {
    if (mkdtemp(pattern) == nullptr) return false;
    dir = pattern;
    const std::string run = dir + "/run";
    setenv(KYN_RUNTIME_DIR_VARIABLE, run.c_str(), 1);
    return true;
}

// Starts the build's card server (KYN_CARD_SERVER) with the arguments given,
// in the runtime directory set above, its error output silenced.
inline pid_t StartCardServer(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), KYN_CARD_SERVER);
    arguments.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        if (std::freopen("/dev/null", "w", stderr) == nullptr) _exit(127);
        execv(KYN_CARD_SERVER, const_cast<char* const*>(arguments.data()));
        _exit(127);
    }
    return child;
}

inline void StopChild(pid_t child) {
    if (child <= 0) return;
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
}

inline void RemovePrivateRuntime(const std::string& dir) {
    if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
}

// The benchmark's main: the rows run when start succeeded; stop runs either way.
inline int RunBeside(int argc, char** argv, bool (*start)(), void (*stop)(), const char* failure) {
    benchmark::Initialize(&argc, argv);
    if (!start()) {
        std::fprintf(stderr, "%s\n", failure);
        stop();
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    stop();
    return 0;
}

}  // namespace kynbench
