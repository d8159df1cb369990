// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the benchmark programs share: the median of a set of timings, and a console reporter that
// also keeps each benchmark's real time per iteration for the target lines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

class RealTimeReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (!run.error_occurred && run.iterations > 0)
                seconds[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
    }
    // Seconds per iteration by benchmark name.
    std::map<std::string, double> seconds;
};
