// libFuzzer target: arbitrary bytes as a map file given to import: read as
// TMX or JSON (by the first character), every layer encoding and
// compression decoded, and a map that reads is written into the demo image
// at its level, sprite list and all. Nothing is written to a file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "demo_image.h"
#include "rom/rom_image.h"
#include "tool/lib/tiled_level.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static RomImage demo, image;
    static bool built = false;
    if (!built) {
        build_demo_image(demo);
        built = true;
    }
    image = demo;
    static TiledMap map;
    std::string problem;
    if (!import_tiled_map(image, std::vector<uint8_t>(data, data + size), map, problem) && problem.empty())
        abort();   // every refusal says why
    return 0;
}
