// Timings of quorvik-tool's commands, each beside a floor: the least work
// that produces the same result (a memcmp, a memcpy, an uncompressed write).
// The summary prints each figure, its floor, their ratio and the aim.
#include "tool_bench.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

extern char **environ;

// Waits with wait4 rather than measuring from this process, so the rusage covers only that one
// child, user and system time together.
double child_cpu_micros(const std::vector<std::string> &argv)
{
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's output goes nowhere, so what it prints does not mix with the benchmark report.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return -1;
    int status;
    struct rusage usage;
    // Exit status 0 or 1 counts as a run; cmp, for one, exits 1 when the files differ. Status 2 or
    // more, or death by a signal, counts as failure.
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) >= 2)
        return -1;
    // For example, 1 s 200 us user plus 0 s 300 us system gives 1,000,500.
    return (double)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 + (double)usage.ru_utime.tv_usec +
           (double)usage.ru_stime.tv_usec;
}

void time_children(benchmark::State &state, const std::vector<std::vector<std::string>> &commands)
{
    // Sums over every iteration and every command; a failure returns before the counter is set, so
    // the reporter drops that run as an error.
    double total = 0;
    for (auto _ : state)
        for (const std::vector<std::string> &argv : commands) {
            double micros = child_cpu_micros(argv);
            if (micros < 0) {
                state.SkipWithError((argv[0] + " " + argv[1] + " failed").c_str());
                return;
            }
            total += micros;
        }
    // For example, 4 iterations totalling 40,000 us of child time give 10,000.
    state.counters[CHILD_CPU_COUNTER] = total / (double)state.iterations();
}

namespace {

// A function-local static, so registrations from other files' static initialisers can append to it
// whatever order those files start in.
std::vector<ToolBenchAim> &aims()
{
    static std::vector<ToolBenchAim> list;
    return list;
}

class RecordingReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> cpu_micros;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
                auto child = run.counters.find(CHILD_CPU_COUNTER);
                // Uses the children's counter when present. Otherwise it takes the benchmark's own
                // CPU time, which is in its time unit; registered benchmarks use milliseconds, so
                // 2.5 becomes 2,500 us.
                cpu_micros[run.benchmark_name()] =
                    child != run.counters.end()
                        ? child->second.value
                        : run.GetAdjustedCPUTime() * (run.time_unit == benchmark::kMillisecond ? 1000.0 : 1.0);
            }
        ConsoleReporter::ReportRuns(runs);
    }
};

int print_summary(const RecordingReporter &reporter)
{
    int missed = 0;
    printf("\n%-28s %12s %12s %8s %10s\n", "", "cpu us", "floor us", "ratio", "aim");
    for (const ToolBenchAim &a : aims()) {
        auto work = reporter.cpu_micros.find(std::string("work/") + a.name);
        auto floor = reporter.cpu_micros.find(std::string("floor/") + a.name);
        if (work == reporter.cpu_micros.end() || floor == reporter.cpu_micros.end())
            continue;   // filtered out of this run
        // A ratio aim takes precedence over a time aim; with both 0, no aim is shown and nothing
        // can miss.
        double ratio = work->second / floor->second;
        char aim[32] = "";
        bool miss = false;
        if (a.ratio_aim > 0) {
            snprintf(aim, sizeof aim, "%gx", a.ratio_aim);
            miss = ratio > a.ratio_aim;
        } else if (a.micros_aim > 0) {
            snprintf(aim, sizeof aim, "%.0f us", a.micros_aim);
            // The time aim judges the work figure alone, whatever its floor.
            miss = work->second > a.micros_aim;
        }
        missed += miss;
        printf("%-28s %12.1f %12.1f %8.1f %10s%s\n", a.name, work->second, floor->second, ratio, aim,
               miss ? "  MISSED" : "");
    }
    return missed;
}

}  // namespace

int register_tool_bench(const ToolBenchAim &aim, void (*work)(benchmark::State &),
                        void (*floor)(benchmark::State &))
{
    aims().push_back(aim);
    benchmark::RegisterBenchmark((std::string("work/") + aim.name).c_str(), work)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("floor/") + aim.name).c_str(), floor)
        ->Unit(benchmark::kMillisecond);
    return 0;
}

int main(int argc, char **argv)
{
    // Registration has already happened in static initialisers before main runs.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    int missed = print_summary(reporter);
    if (missed)
        printf("%d aim(s) missed (judged on CPU time)\n", missed);
    // Missed aims are only printed; the exit status stays 0.
    return 0;
}
