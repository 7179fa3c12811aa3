// quorvik-tool as a program: the processor time of a whole run (start-up,
// the command, exit), beside two patchers from Debian run on the same files
// in the same run, xdelta3 and bspatch. The figures are the children's CPU
// time as wait4 reports it, so the benchmark's own work is not in them.
//
//   version   quorvik-tool --version  beside  xdelta3 -V, bspatch (its usage)
//   apply     quorvik-tool patch apply of the demo image's 1%-changed copy
//             beside xdelta3 -d and bspatch of the same change
//
// A guard, not a target: --version within 1.5 times the CPU of xdelta3 -V,
// and patch apply within 1.2 times xdelta3 -d of the same change; bspatch is
// shown beside them without an aim. A peer missing from the machine skips
// its rows.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "demo_image.h"
#include "rom/rom_image.h"
#include "tool_bench.h"

extern char **environ;

namespace {

std::string scratch;

std::string in_scratch(const char *name) { return scratch + "/" + name; }

bool have(const char *program)
{
    std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return system(command.c_str()) == 0;
}

bool write_file(const std::string &path, const uint8_t *data, size_t size)
{
    FILE *f = fopen(path.c_str(), "wb");
    bool ok = f && fwrite(data, 1, size, f) == size;
    return f && fclose(f) == 0 && ok;
}

// The demo image and its copy with one byte in each hundred changed (as the
// patch benchmark makes it), and the three patches between them.
bool prepare()
{
    if (!scratch.empty())
        return true;
    char dir[] = "/tmp/quorvik-bench-XXXXXX";
    if (!mkdtemp(dir))
        return false;
    scratch = dir;
    atexit([] {
        for (const char *name : {"clean.nes", "edited.nes", "edit.bps", "edit.vcdiff", "edit.bsdiff", "out-bps.nes",
                                 "out-vcdiff.nes", "out-bsdiff.nes"})
            remove(in_scratch(name).c_str());
        remove(scratch.c_str());
    });
    static RomImage image;
    build_demo_image(image);
    std::vector<uint8_t> edited(image.bytes, image.bytes + ROM_IMAGE_SIZE);
    for (size_t k = 0; k * 100 < edited.size(); k++) {
        size_t at = k * 100 + (k * 7919) % 100;
        if (at < edited.size())
            edited[at] ^= 0x5A;
    }
    if (!write_file(in_scratch("clean.nes"), image.bytes, ROM_IMAGE_SIZE) ||
        !write_file(in_scratch("edited.nes"), edited.data(), edited.size()))
        return false;
    if (child_cpu_micros({QUORVIK_TOOL, "patch", "create", in_scratch("clean.nes"), in_scratch("edited.nes"), "-o",
                          in_scratch("edit.bps"), "--force"}) < 0)
        return false;
    if (have("xdelta3"))
        child_cpu_micros({"xdelta3", "-e", "-f", "-s", in_scratch("clean.nes"), in_scratch("edited.nes"),
                          in_scratch("edit.vcdiff")});
    if (have("bsdiff"))
        child_cpu_micros({"bsdiff", in_scratch("clean.nes"), in_scratch("edited.nes"), in_scratch("edit.bsdiff")});
    return true;
}

// One benchmark over a command line: each iteration one run, its CPU time
// reported in the counter the summary reads.
void run_program(benchmark::State &state, const std::vector<std::string> &argv)
{
    if (!prepare()) {
        state.SkipWithError("no scratch folder or demo files");
        return;
    }
    if (argv[0] != QUORVIK_TOOL && !have(argv[0].c_str())) {
        state.SkipWithError((argv[0] + " is not installed").c_str());
        return;
    }
    double total = 0;
    for (auto _ : state) {
        double micros = child_cpu_micros(argv);
        if (micros < 0) {
            state.SkipWithError((argv[0] + " failed").c_str());
            return;
        }
        total += micros;
    }
    state.counters[CHILD_CPU_COUNTER] = total / (double)state.iterations();
}

void tool_version(benchmark::State &state) { run_program(state, {QUORVIK_TOOL, "--version"}); }
void xdelta3_version(benchmark::State &state) { run_program(state, {"xdelta3", "-V"}); }
void bspatch_usage(benchmark::State &state) { run_program(state, {"bspatch"}); }

void tool_apply(benchmark::State &state)
{
    run_program(state, {QUORVIK_TOOL, "patch", "apply", in_scratch("edit.bps"), in_scratch("clean.nes"), "-o",
                        in_scratch("out-bps.nes"), "--force"});
}
void xdelta3_apply(benchmark::State &state)
{
    run_program(state, {"xdelta3", "-d", "-f", "-s", in_scratch("clean.nes"), in_scratch("edit.vcdiff"),
                        in_scratch("out-vcdiff.nes")});
}
void bspatch_apply(benchmark::State &state)
{
    run_program(state, {"bspatch", in_scratch("clean.nes"), in_scratch("out-bsdiff.nes"), in_scratch("edit.bsdiff")});
}

const int registered = register_tool_bench({"version_vs_xdelta3", 1.5, 0}, tool_version, xdelta3_version) +
                       register_tool_bench({"version_vs_bspatch", 0, 0}, tool_version, bspatch_usage) +
                       register_tool_bench({"patch_apply_vs_xdelta3", 1.2, 0}, tool_apply, xdelta3_apply) +
                       register_tool_bench({"patch_apply_vs_bspatch", 0, 0}, tool_apply, bspatch_apply);

}  // namespace
