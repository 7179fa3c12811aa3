// The tool benchmark's registry. Each tool_bench_*.cpp registers, from a
// static initialiser, pairs of benchmarks named "work/NAME" and "floor/NAME"
// and the aim for NAME: the largest acceptable ratio of work to floor (0 for
// none), or a time limit in microseconds. The summary pairs them by name.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

struct ToolBenchAim {
    const char *name;
    double ratio_aim;    // largest work/floor CPU ratio, 0 for none
    double micros_aim;   // largest work CPU time in microseconds, 0 for none
};

// A benchmark that runs programs reports their CPU time per iteration in
// this counter, in microseconds; the summary then reads it instead of the
// benchmark's own CPU time.
constexpr const char *CHILD_CPU_COUNTER = "child_cpu_us";

int register_tool_bench(const ToolBenchAim &aim, void (*work)(benchmark::State &),
                        void (*floor)(benchmark::State &));
// Registers work/NAME and floor/NAME in milliseconds; returns 0 so that it
// can initialise a static.

double child_cpu_micros(const std::vector<std::string> &argv);
// Runs argv (a program found on PATH) with standard output and error on
// /dev/null; the child's CPU time in microseconds, or -1 when it could not
// run or failed.

void time_children(benchmark::State &state, const std::vector<std::vector<std::string>> &commands);
// Each iteration runs the command lines in turn; their CPU time goes to
// CHILD_CPU_COUNTER, per iteration. A command that fails skips the
// benchmark with its name.
