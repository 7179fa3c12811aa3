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
RomImage image;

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
    build_demo_image(image);
    std::string problem;
    if (!export_tiled_levels(image, IMPORTED_LEVEL, IMPORTED_LEVEL, 0, scratch, {}, true, nullptr, problem))
        exit(2);
}

void export_all(benchmark::State &state)
{
    prepare();
    std::string problem;
    for (auto _ : state) {
        if (!export_tiled_levels(image, 0, LEVEL_COUNT - 1, 0, scratch, {}, true, nullptr, problem))
            state.SkipWithError("export failed");
    }
}

void export_all_floor(benchmark::State &state)
{
    prepare();
    const MapRequest plain{0, 0, false, MAP_POSITIONS, false, 1};
    std::string problem;
    for (auto _ : state)
        if (!map_all_levels(image, scratch, {}, plain, true, nullptr, problem))
            state.SkipWithError("map --all failed");
}

void import_level(benchmark::State &state)
{
    prepare();
    static TiledMap map;
    std::vector<uint8_t> file;
    static RomImage imported;
    std::string problem;
    for (auto _ : state) {
        imported = image;
        if (!read_input_file(in_scratch(tiled_level_name("level", IMPORTED_LEVEL, "tmx")), file, problem,
                             TILED_MAP_LIMIT) ||
            !import_tiled_map(imported, file, map, problem) ||
            !write_output_file(in_scratch("imported.nes"), imported.bytes, ROM_IMAGE_SIZE, true, problem))
            state.SkipWithError("import failed");
    }
    if (memcmp(imported.bytes, image.bytes, ROM_IMAGE_SIZE) != 0)
        state.SkipWithError("import changed an unchanged level");
}

void import_level_floor(benchmark::State &state)
{
    prepare();
    std::vector<uint8_t> file;
    static RomImage copy;
    std::string problem;
    for (auto _ : state) {
        if (!read_input_file(in_scratch(tiled_level_name("level", IMPORTED_LEVEL, "tmx")), file, problem,
                             TILED_MAP_LIMIT))
            state.SkipWithError("read failed");
        memcpy(copy.bytes, image.bytes, ROM_IMAGE_SIZE);
        benchmark::DoNotOptimize(copy.bytes);
    }
}

[[maybe_unused]] const int export_registered =
    register_tool_bench({"export_all_levels", 1.5, 0}, export_all, export_all_floor);
[[maybe_unused]] const int import_registered =
    register_tool_bench({"import_level", 0, 20000}, import_level, import_level_floor);

}  // namespace
