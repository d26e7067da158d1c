// Compare in the virtual card's C API.
#include <cstring>
#include <exception>
#include <string>

#include "driver/simulator.h"
#include "kynsim.h"
#include "replay/compare.h"
#include "text_out.h"

using kynsim::CompareReport;
using kynsim::Simulator;

KYN_EXPORT void KYN_CALL KynSimDefaultCompareOptions(KynSimCompareOptions* options) {
    if (options != nullptr) *options = kynsim::DefaultCompareOptions();
}

KYN_EXPORT int32_t KYN_CALL KynSimCompareTrace(const char* name, const char* path,
                                               const KynSimCompareOptions* options,
                                               KynSimCompareResult* result) {
    // Cleared before any check, so each path that returns -1 leaves zeros and not the counts of an
    // earlier comparison.
    if (result != nullptr) *result = KynSimCompareResult{};
    if (name == nullptr || path == nullptr) return -1;
    try {
        const KynSimCompareOptions chosen =
            options != nullptr ? *options : kynsim::DefaultCompareOptions();
        CompareReport report;
        // An unknown card or a negative tolerance becomes a report with an error instead of an
        // early return. It is then kept like any other report, so KynSimCompareReport can tell the
        // caller why the result was -1. A null name or path returns above and keeps nothing.
        if (!Simulator::Instance().Exists(name)) {
            report.card = name;
            report.trace = path;
            report.error = std::string("no virtual card ") + name;
        } else if (chosen.position_tolerance < 0 || chosen.velocity_tolerance < 0 ||
                   chosen.flag_window_ms < 0) {
            report.card = name;
            report.trace = path;
            report.error = "a tolerance is negative";
        } else {
            report = kynsim::CompareTrace(Simulator::Instance(), name, path, chosen);
        }
        if (result != nullptr && report.error.empty()) {
            result->requests = report.total.requests;
            result->exact = report.total.exact;
            result->within_tolerance = report.total.within;
            result->outside_tolerance = report.total.outside;
            result->first_difference_line =
                report.has_difference ? report.first_difference.line : 0;
            result->first_divergence_line =
                report.has_divergence ? report.first_divergence.line : 0;
            result->duration_us = report.duration_us;
        }
        // An error outranks the counts. Without one, 10 requests with 7 exact, 3 within and 0
        // outside give 1, and a single request outside gives 0.
        const int32_t state = !report.error.empty() ? -1 : report.total.outside == 0 ? 1 : 0;
        // The report is moved away here, so the state and the result must be taken from it first.
        kynsim::KeepCompareReport(name, std::move(report));
        return state;
    } catch (const std::exception&) {
        return -1;
    }
}

KYN_EXPORT size_t KYN_CALL KynSimCompareReport(const char* name, int32_t json, char* out,
                                               size_t size) {
    // Emptied first, so a null name, a card without a kept report and an exception all leave a
    // terminated, empty text.
    if (out != nullptr && size > 0) out[0] = '\0';
    if (name == nullptr) return 0;
    try {
        CompareReport report;
        if (!kynsim::LastCompareReport(name, report)) return 0;
        return kynsim::CopyTextOut(json != 0 ? report.Json() : report.Text(), out, size);
    } catch (const std::exception&) {
        return 0;
    }
}
