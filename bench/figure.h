// SPDX-License-Identifier: MIT
// Printing benchmark figures in the one format the project's tooling reads:
//   FIGURE <name> <value> <unit>
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace bench {

inline void PrintFigure(const char *name, double value, const char *unit)
{
    std::printf("FIGURE %s %.3f %s\n", name, value, unit);
    std::fflush(stdout);
}

/// Console reporter that also keeps each benchmark's real time per iteration, in nanoseconds.
class FigureReporter : public benchmark::ConsoleReporter {
public:
    // Without colours, so that every FIGURE line starts the line it is on.
    FigureReporter() : benchmark::ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.iterations > 0 && run.run_type == Run::RT_Iteration)
                nsPerIteration[run.run_name.function_name] =
                    run.real_accumulated_time * 1e9 / static_cast<double>(run.iterations);
        }
    }
    std::map<std::string, double> nsPerIteration;
};

} // namespace bench
