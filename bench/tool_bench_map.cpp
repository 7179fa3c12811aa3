// map --all on the demo image: all 19 levels drawn, turned into RGB, made
// into PNG and written, through the function the command calls. Floor: the
// same 19 pictures, drawn beforehand, written as PNG without compression or
// filtering. Aim: the whole run under one second.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "demo_image.h"
#include "formats/png.h"
#include "rom/rom_image.h"
#include "tool/lib/map.h"
#include "tool/lib/tool.h"
#include "tool_bench.h"

namespace {

std::string scratch;
RomImage image;

void prepare()
{
    if (!scratch.empty())
        return;
    char dir[] = "/tmp/quorvik-map-bench-XXXXXX";
    if (!mkdtemp(dir))
        exit(2);
    scratch = dir;
    atexit([] {
        for (int level = 0; level < LEVEL_COUNT; level++)
            remove(level_map_path(scratch, level).c_str());
        remove(scratch.c_str());
    });
    build_demo_image(image);
}

// The pictures map --all writes by default; each run replaces the last one's.
const MapRequest PLAIN{0, 0, false, MAP_DEFAULT_COLUMNS, false, 1};

void map_all(benchmark::State &state)
{
    prepare();
    size_t bytes = 0;
    std::string problem;
    for (auto _ : state) {
        if (!map_all_levels(image, scratch, {}, PLAIN, true, nullptr, problem))
            state.SkipWithError("map --all failed");
    }
    for (int level = 0; level < LEVEL_COUNT; level++) {
        FILE *f = fopen(level_map_path(scratch, level).c_str(), "rb");
        if (f) {
            fseek(f, 0, SEEK_END);
            bytes += (size_t)ftell(f);
            fclose(f);
        }
    }
    state.counters["png_bytes"] = (double)bytes;
}

void map_all_floor(benchmark::State &state)
{
    prepare();
    std::vector<RgbPicture> pictures(LEVEL_COUNT);
    for (int level = 0; level < LEVEL_COUNT; level++) {
        MapRequest request = PLAIN;
        request.level = level;
        draw_map_picture(image, request, nullptr, pictures[(size_t)level]);
    }
    std::vector<uint8_t> png;
    std::string message;
    PngLayout uncompressed;
    uncompressed.zlib_level = 0;
    for (auto _ : state) {
        for (int level = 0; level < LEVEL_COUNT; level++)
            if (!encode_png(pictures[(size_t)level].rgb.data(), pictures[(size_t)level].width,
                            pictures[(size_t)level].height, uncompressed, png, message) ||
                !write_output_file(level_map_path(scratch, level), png.data(), png.size(), true, message))
                state.SkipWithError("uncompressed write failed");
    }
    state.counters["png_bytes"] = (double)png.size() * LEVEL_COUNT;
}

[[maybe_unused]] const int registered = register_tool_bench({"map_all_levels", 0, 1e6}, map_all, map_all_floor);

}  // namespace
