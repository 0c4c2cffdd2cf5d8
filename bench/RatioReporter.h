#pragma once

#include <benchmark/benchmark.h>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kesh::bench {

// Prints the console report, then for every family BM_<Name>_Kesh the ratio of our time to each
// reference BM_<Name>_<Other> of the same run (below 1.0: we are faster).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    std::map<std::string, double> m_cpuTimes;
    std::set<std::string> m_fromMedian;
};

} // namespace kesh::bench
