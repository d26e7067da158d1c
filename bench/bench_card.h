// An open virtual card on the virtual clock with the trace off, for one
// benchmark row.
#pragma once

#include <cstdlib>

#include "kynsim.h"
#include "kynvarlex.h"

class BenchCard {
public:
    explicit BenchCard(const char* name) {
        KynSimReset();
        KynSimUseVirtualClock(1);
        KynSimTraceEnable(0);
        handle_ = GetKynHandle(name);
        if (handle_ == nullptr) std::abort();  // nothing to measure without a card
    }
    ~BenchCard() {
        if (handle_ != nullptr) CloseKynHandle(handle_);
        KynSimReset();
    }
    BenchCard(const BenchCard&) = delete;
    BenchCard& operator=(const BenchCard&) = delete;

    KynHandle Handle() const { return handle_; }

private:
    KynHandle handle_ = nullptr;
};
