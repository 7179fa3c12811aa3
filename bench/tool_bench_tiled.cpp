// export --all and import of one unchanged level on the demo image, through
// the functions the commands call.
//   export_all_levels  the tilesets drawn and written as PNG, the maps and
//                      tilesets written, for all 19 levels; floor: map --all
//                      of the same image. Aim: under 1.5 times the floor.
//   import_level       the map file read, parsed and written into a copy of
//                      the image, and the result written; floor: reading the
//                      map file and one copy of the image. Aim: under 20 ms.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "demo_image.h"
#include "rom/rom_image.h"
#include "tool/lib/map.h"
#include "tool/lib/tiled_level.h"
#include "tool/lib/tool.h"
#include "tool_bench.h"

namespace {

constexpr int IMPORTED_LEVEL = 3;
std::string scratch;
std::vector<uint8_t> image;
std::string image_crc32;

std::string in_scratch(const std::string &name) { return scratch + "/" + name; }

void remove_all()
{
    for (int level = 0; level < LEVEL_COUNT; level++) {
        for (const char *file : {"structures-%02d.png", "structures-%02d.tsx", "level-%02d.tmx", "level-%02d.png"}) {
            char name[64];
            snprintf(name, sizeof name, file, level);
            remove(in_scratch(name).c_str());
        }
    }
    remove(in_scratch("imported.nes").c_str());
    remove(scratch.c_str());
}

void prepare()
{
    if (!scratch.empty())
        return;
    char dir[] = "/tmp/quorvik-tiled-bench-XXXXXX";
    if (!mkdtemp(dir))
        exit(2);
    scratch = dir;
    atexit(remove_all);
    static RomImage demo;
    build_demo_image(demo);
    image.assign(demo.bytes, demo.bytes + ROM_IMAGE_SIZE);
    image_crc32 = image_crc32_text(image.data(), image.size());
    load_map_image(image.data(), image.size());
    if (!export_tiled_levels(IMPORTED_LEVEL, IMPORTED_LEVEL, 0, image_crc32, scratch, {}, true))
        exit(2);
}

void export_all(benchmark::State &state)
{
    prepare();
    for (auto _ : state) {
        load_map_image(image.data(), image.size());
        if (!export_tiled_levels(0, LEVEL_COUNT - 1, 0, image_crc32, scratch, {}, true))
            state.SkipWithError("export failed");
    }
}

void export_all_floor(benchmark::State &state)
{
    prepare();
    const MapRequest plain{0, 0, false, MAP_POSITIONS, false, 1};
    for (auto _ : state)
        if (!map_all_levels(image, scratch, {}, plain, true))
            state.SkipWithError("map --all failed");
}

void import_level(benchmark::State &state)
{
    prepare();
    static TiledMap map;
    std::vector<uint8_t> file, original;
    std::string problem;
    for (auto _ : state) {
        if (!read_input_file(in_scratch(tiled_level_name("level", IMPORTED_LEVEL, "tmx")), file,
                             TILED_MAP_LIMIT) ||
            !import_tiled_map(image, file, map, problem) ||
            !write_output_file(in_scratch("imported.nes"), map_image.bytes, ROM_IMAGE_SIZE, true))
            state.SkipWithError("import failed");
    }
    if (memcmp(map_image.bytes, image.data(), image.size()) != 0)
        state.SkipWithError("import changed an unchanged level");
}

void import_level_floor(benchmark::State &state)
{
    prepare();
    std::vector<uint8_t> file, copy(image.size());
    for (auto _ : state) {
        if (!read_input_file(in_scratch(tiled_level_name("level", IMPORTED_LEVEL, "tmx")), file,
                             TILED_MAP_LIMIT))
            state.SkipWithError("read failed");
        memcpy(copy.data(), image.data(), image.size());
        benchmark::DoNotOptimize(copy.data());
    }
}

[[maybe_unused]] const int export_registered =
    register_tool_bench({"export_all_levels", 1.5, 0}, export_all, export_all_floor);
[[maybe_unused]] const int import_registered =
    register_tool_bench({"import_level", 0, 20000}, import_level, import_level_floor);

}  // namespace
