// check and usage of one image, each read from a file as the commands read
// it, beside reading it alone (the floor). Aim for check: under 5 ms.
//
// diff --picture of the demo image against a copy with 1% of its bytes
// changed (every level and most CHR pages touched: every screen differs),
// beside map --all of both images: the same screens, old and new, drawn and
// written as map draws them. Aim: no slower than that.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "demo_image.h"
#include "rom/rom_image.h"
#include "tool/lib/change_pictures.h"
#include "tool/lib/check.h"
#include "tool/lib/image.h"
#include "tool/lib/map.h"
#include "tool/lib/tool.h"
#include "tool/lib/usage.h"
#include "tool_bench.h"

namespace {

std::string scratch;
std::vector<uint8_t> demo, changed;
RomImage demo_rom, changed_rom;

std::string image_path() { return scratch + "/megaman3.nes"; }

void prepare()
{
    if (!scratch.empty())
        return;
    char dir[] = "/tmp/quorvik-check-bench-XXXXXX";
    if (!mkdtemp(dir))
        exit(2);
    scratch = dir;
    atexit([] {
        if (system(("rm -rf '" + scratch + "'").c_str()) != 0)
            fprintf(stderr, "%s: not removed\n", scratch.c_str());
    });
    static RomImage image;
    build_demo_image(image);
    demo.assign(image.bytes, image.bytes + ROM_IMAGE_SIZE);
    std::string problem;
    if (!write_output_file(image_path(), demo.data(), demo.size(), true, problem))
        exit(2);
    // 1% of the bytes after the header, spread by a fixed LCG.
    changed = demo;
    uint32_t state = 12345;
    for (int i = 0; i < ROM_IMAGE_SIZE / 100; i++) {
        state = state * 1103515245u + 12345u;
        changed[16 + (state >> 8) % (ROM_IMAGE_SIZE - 16)] ^= (uint8_t)(1 + (state & 0x7F));
    }
    memcpy(demo_rom.bytes, demo.data(), ROM_IMAGE_SIZE);
    memcpy(changed_rom.bytes, changed.data(), ROM_IMAGE_SIZE);
}

void read_image(benchmark::State &state)
{
    prepare();
    std::vector<uint8_t> file;
    std::string problem;
    for (auto _ : state) {
        if (!read_input_file(image_path(), file, problem))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(file.data());
    }
}

void check(benchmark::State &state)
{
    prepare();
    for (auto _ : state) {
        OpenedImage opened = open_image(image_path());
        if (!opened.image)
            state.SkipWithError("read failed");
        std::vector<Finding> findings = check_image(opened, nullptr);
        benchmark::DoNotOptimize(findings.data());
    }
}

void usage(benchmark::State &state)
{
    prepare();
    for (auto _ : state) {
        OpenedImage opened = open_image(image_path());
        if (!opened.image) {
            state.SkipWithError("read failed");
            break;
        }
        for (int level = 0; level < LEVEL_COUNT; level++) {
            LevelUsage u = level_usage(*opened.image, level);
            benchmark::DoNotOptimize(u.tiles);
        }
    }
}

void change_pictures(benchmark::State &state)
{
    prepare();
    const NesColourTable colours = editor_colour_table();
    std::vector<std::string> written;
    for (auto _ : state) {
        written.clear();
        std::string problem;
        if (!write_change_pictures(demo_rom, changed_rom, scratch, {}, colours, true, written, problem))
            state.SkipWithError("diff --picture failed");
    }
    state.counters["pictures"] = (double)written.size();
}

void map_all_changed(benchmark::State &state)
{
    prepare();
    const MapRequest plain{0, 0, false, MAP_DEFAULT_COLUMNS, false, 1};
    std::string problem;
    for (auto _ : state)
        if (!map_all_levels(demo_rom, scratch, {}, plain, true, nullptr, problem) ||
            !map_all_levels(changed_rom, scratch, {}, plain, true, nullptr, problem))
            state.SkipWithError("map --all failed");
}

[[maybe_unused]] const int registered[] = {
    register_tool_bench({"check_image", 0, 5000}, check, read_image),
    register_tool_bench({"usage_image", 0, 0}, usage, read_image),
    register_tool_bench({"diff_picture_1_percent", 1.0, 0}, change_pictures, map_all_changed),
};

}  // namespace
