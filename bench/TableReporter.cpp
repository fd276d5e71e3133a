/*
 * Turns finished benchmark runs into text rows on the reporter's output stream, with times brought
 * to one unit so that rows compare whatever unit a benchmark was registered with.
 */
#include "bench/TableReporter.h"

#include <ostream>

namespace bench {

namespace {

// The time is already expressed in the given unit: 2.5 with kSecond gives 2500, 1500 with
// kMicrosecond gives 1.5.
double Milliseconds(double time, benchmark::TimeUnit unit) {
    switch (unit) {
        case benchmark::kNanosecond:
            return time / 1e6;
        case benchmark::kMicrosecond:
            return time / 1e3;
        case benchmark::kMillisecond:
            return time;
        case benchmark::kSecond:
            return time * 1e3;
    }
    return time;
}

}  // namespace

void TableReporter::ReportRuns(const std::vector<Run>& runs) {
    std::ostream& out = GetOutputStream();
    for (const Run& run : runs) {
        const bool repeated = run.run_type == Run::RT_Aggregate;
        if (repeated && run.aggregate_name != "median") continue;
        // The run name carries no aggregate suffix, so a median's row is named like a single
        // run's.
        std::string name = run.run_name.str();
        out << name << '\t';
        if (run.error_occurred) {
            out << "failed\t" << run.error_message << '\n';
            continue;
        }
        out << Milliseconds(run.GetAdjustedRealTime(), run.time_unit) << '\t';
        bool first = true;
        for (const auto& [counter, value] : run.counters) {
            out << (first ? "" : " ") << counter << '=' << value.value;
            first = false;
        }
        out << '\n';
    }
}

}  // namespace bench
