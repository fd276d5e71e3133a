#pragma once
// A reporter for --benchmark_out that writes one tab-separated line per
// result (the medians when runs are repeated): name, real time in
// milliseconds, and the counters as name=value; a failed benchmark gives
// "failed" and its message. bench/table.awk joins two such files.

#include <benchmark/benchmark.h>

namespace bench {

class TableReporter final : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override;
};

}  // namespace bench
