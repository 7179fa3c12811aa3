// The pictures of map (map.h). The screens are drawn by the editor's own
// pipeline, headless, into the cache bitmaps at 16 bits per pixel; each
// device colour is then turned back into the 8-bit red, green and blue it was
// made from, so the PNG holds the colour table's values and not the display's
// rounded ones.
#include "tool/map.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "formats/png.h"
#include "io/host.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "tool/pictures.h"
#include "tool/tool.h"

RomImage map_image;

bool start_map_renderer()
{
    std::string problem;
    if (picture_functions(problem))
        return true;
    tool_error("%s", problem.c_str());
    return false;
}

void load_map_image(const uint8_t *bytes, size_t size)
{
    size_t used = size < (size_t)ROM_IMAGE_SIZE ? size : (size_t)ROM_IMAGE_SIZE;
    memset(map_image.bytes, 0, sizeof map_image.bytes);
    if (used)
        memcpy(map_image.bytes, bytes, used);
}

bool draw_map_picture(const MapRequest &request, std::vector<uint8_t> &rgb, int &width, int &height,
                      const NesColourTable *colours)
{
    std::string problem;
    const PictureFunctions *draw = picture_functions(problem);
    if (!draw) {
        tool_error("%s", problem.c_str());
        return false;
    }
    map_picture_size(request.columns, width, height);
    rgb.resize((size_t)width * (size_t)height * 3);
    char why[256] = "";
    bool drawn = draw_in_colour_table(map_image.bytes, request.level, request.palette_set, colours, rgb.data(),
                                      rgb.size() / 3, [&] {
                                          return draw->map_picture(map_image.bytes, &request, rgb.data(), why,
                                                                   sizeof why) == 0;
                                      });
    if (!drawn)
        tool_error("%s", why);
    return drawn;
}

// The request's picture as PNG bytes.
static bool level_map_png(const MapRequest &request, std::vector<uint8_t> &png, const NesColourTable *colours)
{
    static std::vector<uint8_t> rgb;   // kept between calls: --all draws nineteen pictures of one size
    int width, height;
    if (!draw_map_picture(request, rgb, width, height, colours))
        return false;
    PngLayout layout;
    layout.zlib_level = MAP_PNG_LEVEL;
    layout.scale = request.scale;
    std::string message;
    if (!encode_png(rgb.data(), width, height, layout, png, message)) {
        tool_error("%s", message.c_str());
        return false;
    }
    return true;
}

bool write_level_map(const MapRequest &request, const std::string &path, bool replace,
                     const NesColourTable *colours)
{
    std::vector<uint8_t> png;
    return level_map_png(request, png, colours) && write_output_file(path, png.data(), png.size(), replace);
}

std::string level_map_path(const std::string &folder, int level)
{
    char name[32];
    snprintf(name, sizeof name, "level-%02d.png", level);
    return in_folder(folder, name);
}

bool map_all_levels(const std::vector<uint8_t> &image, const std::string &folder,
                    const std::vector<std::string> &inputs, const MapRequest &options, bool replace,
                    const NesColourTable *colours)
{
    std::vector<std::string> paths;
    for (int level = 0; level < LEVEL_COUNT; level++)
        paths.push_back(level_map_path(folder, level));
    load_map_image(image.data(), image.size());
    return write_all_outputs(folder, paths, inputs, replace, [&](size_t level, std::vector<uint8_t> &png) {
        MapRequest request = options;
        request.level = (int)level;
        return level_map_png(request, png, colours);
    });
}
