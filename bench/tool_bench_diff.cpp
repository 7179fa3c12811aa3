// diff of the demo image against a copy with every byte changed: 393,232
// lines written to /dev/null, the whole program run as a user runs it.
//
// The peer is cmp -l on the same two files, which writes a line for each
// differing byte too (its offset and both values), with no names: the
// ratio shows what naming every byte as the editor sees it costs.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "demo_image.h"
#include "rom/rom_image.h"
#include "tool/lib/tool.h"
#include "tool_bench.h"

namespace {

// The two files: the demo image and its copy with every byte changed.
const std::vector<std::string> &image_files()
{
    static std::vector<std::string> paths;
    if (!paths.empty())
        return paths;
    static char folder[] = "/tmp/quorvik-diff-bench-XXXXXX";
    if (!mkdtemp(folder))
        abort();
    static RomImage demo;
    build_demo_image(demo);
    std::vector<uint8_t> changed(demo.bytes, demo.bytes + ROM_IMAGE_SIZE);
    for (uint8_t &byte : changed)
        byte ^= 0xFF;
    std::string problem;
    paths = {std::string(folder) + "/a.nes", std::string(folder) + "/b.nes"};
    if (!write_output_file(paths[0], demo.bytes, ROM_IMAGE_SIZE, true, problem) ||
        !write_output_file(paths[1], changed.data(), changed.size(), true, problem))
        abort();
    atexit([] {
        for (const std::string &path : paths)
            remove(path.c_str());
        remove(folder);
    });
    return paths;
}

void work_diff(benchmark::State &state)
{
    time_children(state, {{QUORVIK_TOOL, "diff", image_files()[0], image_files()[1]}});
}

void cmp_diff(benchmark::State &state) { time_children(state, {{"cmp", "-l", image_files()[0], image_files()[1]}}); }

[[maybe_unused]] const int registered = register_tool_bench({"diff_every_byte_vs_cmp", 8, 0}, work_diff, cmp_diff);

}  // namespace
