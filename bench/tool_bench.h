// The tool benchmark's registry. Each tool_bench_*.cpp registers, from a
// static initialiser, pairs of benchmarks named "work/NAME" and "floor/NAME"
// and the aim for NAME: the largest acceptable ratio of work to floor (0 for
// none), or a time limit in microseconds. The summary pairs them by name.
#pragma once

#include <benchmark/benchmark.h>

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
