// A trace that drives a card: the requests a trace file recorded (of a real
// machine, through KYNVARLEX_TRACE, or of another card) are sent to a virtual
// card at the trace's own times on the virtual clock, and every reply is
// compared with the one the trace recorded. The report says how many matched
// exactly, how many within the tolerances, where the first difference and the
// first divergence (a reply outside them) are, and which requests diverge.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kynsim.h"
#include "replay.h"

namespace kynsim {

class Simulator;

// What one request's reply was, against the recorded one.
enum class Match : uint8_t { Exact, Within, Outside };

struct Difference {
    size_t line = 0;       // the trace line, from 1
    std::string request;   // its key in the table ("READ_POSITIONS", "RV", "MA GD ID")
    std::string recorded;  // the line as recorded, without its stamp
    std::string card;      // the card's answer, as a trace line would show it
    Match match = Match::Exact;
};

struct RequestTally {
    uint64_t requests = 0;
    uint64_t exact = 0;
    uint64_t within = 0;
    uint64_t outside = 0;
};

struct CompareReport {
    std::string trace;   // the file
    std::string card;    // the card driven
    std::string device;  // the trace's device whose lines drove it
    KynSimCompareOptions options{};
    RequestTally total;
    uint64_t duration_us = 0;  // from the first request driven to the last
    bool has_difference = false;
    Difference first_difference;  // the first reply that is not exact
    bool has_divergence = false;
    Difference first_divergence;  // the first reply outside the tolerances
    std::map<std::string, RequestTally> by_request;
    std::string error;  // why the compare could not run; empty when it ran

    std::string Text() const;
    std::string Json() const;
};

KynSimCompareOptions DefaultCompareOptions() noexcept;

// Drives card name from the trace at path; the report says how it went, or in
// error why it could not run (a file that cannot be read, is cut short or
// malformed, records no request of the device, or records a bulk block, whose
// bytes a trace does not hold). Switches the process's clock to virtual.
CompareReport CompareTrace(Simulator& simulator, const std::string& name, const std::string& path,
                           const KynSimCompareOptions& options);

// The last report of each card, for KynSimCompareReport.
void KeepCompareReport(const std::string& card, CompareReport report);
bool LastCompareReport(const std::string& card, CompareReport& report);

}  // namespace kynsim
