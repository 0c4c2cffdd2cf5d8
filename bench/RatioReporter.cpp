/*
 * Extends the console reporter: it keeps one CPU time per benchmark and at the end prints each
 * _Kesh time divided by every other time in the same family.
 */
#include "RatioReporter.h"

#include <cstdio>
#include <string_view>

namespace kesh::bench {
namespace {

constexpr std::string_view kOursSuffix = "_Kesh";

// "BM_TotpSha1_Kesh" -> "BM_TotpSha1_"; empty when the name has no implementation suffix.
std::string familyOf(const std::string& name) {
    // "BM_TotpSha1ManyTokens_Liboath" gives "BM_TotpSha1ManyTokens_", a family apart from
    // "BM_TotpSha1_"; no underscore, or one only at position 0, gives empty.
    const auto cut = name.rfind('_');
    return cut == std::string::npos || cut == 0 ? std::string{} : name.substr(0, cut + 1);
}

} // namespace

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
        if (run.error_occurred) {
            continue;
        }
        // With repetitions the median stands for the benchmark; otherwise its single run.
        const std::string name = run.run_name.str();
        if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
            m_cpuTimes[name] = run.GetAdjustedCPUTime();
            m_fromMedian.insert(name);
        } else if (run.run_type == Run::RT_Iteration && !m_fromMedian.contains(name)) {
            m_cpuTimes[name] = run.GetAdjustedCPUTime();
        }
    }
}

void RatioReporter::Finalize() {
    ConsoleReporter::Finalize();
    for (const auto& [name, ours] : m_cpuTimes) {
        const std::string family = familyOf(name);
        if (family.empty() || !name.ends_with(kOursSuffix)) {
            continue;
        }
        for (const auto& [other, reference] : m_cpuTimes) {
            // A zero reference time is skipped so the division never divides by zero.
            if (other != name && familyOf(other) == family && reference > 0) {
                std::printf("ratio %s / %s = %.3f\n", name.c_str(), other.c_str(),
                            ours / reference);
            }
        }
    }
}

} // namespace kesh::bench
