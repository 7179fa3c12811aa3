// release of a hack that changes three levels (a layout cell each), a whole
// run as a user runs it, beside what a user ran before it: diff --picture
// of the same pair and both patch create. Aim: within 1.5x of those three.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "demo_image.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "tool/lib/tool.h"
#include "tool_bench.h"

namespace {

std::string folder;

std::string in_folder_named(const char *name) { return folder + "/" + name; }

void prepare()
{
    if (!folder.empty())
        return;
    char made[] = "/tmp/quorvik-release-bench-XXXXXX";
    if (!mkdtemp(made))
        abort();
    folder = made;
    atexit([] {
        if (system(("rm -rf '" + folder + "'").c_str()) != 0)
            fprintf(stderr, "%s: not removed\n", folder.c_str());
    });
    static RomImage clean, hack;
    build_demo_image(clean);
    hack = clean;
    for (int level : {1, 3, 5})
        screen_layouts(level_bank(hack.bytes, level), screen_order(level_bank(hack.bytes, level), 0), 2, 3) ^= 1;
    std::string problem;
    if (!write_output_file(in_folder_named("clean.nes"), clean.bytes, ROM_IMAGE_SIZE, true, problem) ||
        !write_output_file(in_folder_named("hack.nes"), hack.bytes, ROM_IMAGE_SIZE, true, problem) ||
        system(("mkdir -p '" + in_folder_named("review") + "'").c_str()) != 0)
        abort();
}

void release(benchmark::State &state)
{
    prepare();
    time_children(state, {{QUORVIK_TOOL, "release", in_folder_named("clean.nes"), in_folder_named("hack.nes"), "-o",
                           in_folder_named("kit"), "--force"}});
}

void diff_and_patches(benchmark::State &state)
{
    prepare();
    const std::string clean = in_folder_named("clean.nes"), hack = in_folder_named("hack.nes");
    time_children(state, {{QUORVIK_TOOL, "diff", clean, hack, "--picture", in_folder_named("review"), "--force"},
                          {QUORVIK_TOOL, "patch", "create", clean, hack, "-o", in_folder_named("h.bps"), "--force"},
                          {QUORVIK_TOOL, "patch", "create", clean, hack, "-o", in_folder_named("h.ips"), "--force"}});
}

[[maybe_unused]] const int registered =
    register_tool_bench({"release_3_levels", 1.5, 0}, release, diff_and_patches);

}  // namespace
