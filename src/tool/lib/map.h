// quorvik-tool map: a level's 64 map positions as one PNG, each screen
// composed by the pixel layer the editor's caches are drawn from
// (pixels/pixels.h), in the colour table's exact 8-bit values.
//
// Picture layout: screens in map order, 256x256 each, `columns` to a row
// (8 by default: 2048x2048, which every viewer opens; 64 for one strip),
// rows = ceil(64 / columns); cells past position 63 in the last row are
// black. Pixels are 8-bit RGB, three bytes, rows top down. With the grid,
// each position's outermost pixels are MAP_GRID_COLOUR and its top left
// corner holds "P<position> L<layout>" (see map.cpp). The PNG then
// repeats each pixel scale x scale times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pixels/pixels.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "tool/lib/palette_file.h"

constexpr int MAP_POSITIONS = MAP_POSITION_COUNT;
constexpr int MAP_SCREEN_SIZE = SCREEN_SIDE;
constexpr int MAP_PALETTE_SETS = PALETTE_SET_COUNT;
// zlib level of the pictures the command writes, rows unfiltered: on the
// demo image a little smaller than level 1 with libpng's adaptive filters,
// and five times faster (bench/tool_bench_map.cpp).
constexpr int MAP_PNG_LEVEL = 3;
constexpr int MAP_DEFAULT_COLUMNS = 8;
constexpr int MAP_MAX_SCALE = 4;
constexpr uint8_t MAP_GRID_COLOUR[3] = {255, 255, 0};

// A picture of the tool: 8-bit RGB, three bytes a pixel, rows top down.
struct RgbPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

struct MapRequest {
    int level;         // 0..18
    int palette_set;   // 0..3, as selected_palette
    bool sprites;      // sprite labels, as in sprite mode with current_sprite 0
    int columns;       // 1..64 screens per row
    bool grid;         // borders and numbers of the positions
    int scale;         // 1..MAP_MAX_SCALE, each pixel repeated in both directions
};

const uint8_t *level_chr_window(const RomImage &image, int level);
// The 4096 bytes of the image that are level's start window.

inline void map_picture_size(int columns, int &width, int &height)
{
    // The picture's size in pixels for columns screens to a row.
    width = columns * MAP_SCREEN_SIZE;
    height = (MAP_POSITIONS + columns - 1) / columns * MAP_SCREEN_SIZE;
}

void draw_map_picture(const RomImage &image, const MapRequest &request, const NesColourTable *colours,
                      RgbPicture &picture);
// The request's level laid out as above, with the grid if asked, not
// scaled, in colours (null: the editor's table).

void draw_screen_picture(const RomImage &image, int level, int position, bool sprites, const NesColourTable *colours,
                         RgbPicture &picture);
// One map position alone, 256x256, as map draws it (palette set 0, the
// sprite labels with sprite 0 current when asked).

bool level_map_png(const RomImage &image, const MapRequest &request, const NesColourTable *colours,
                   std::vector<uint8_t> &png, std::string &problem);
// draw_map_picture, scaled, as PNG bytes (encode_png, formats/png.h) at
// MAP_PNG_LEVEL.

std::string level_map_path(const std::string &folder, int level);
// folder/level-NN.png, the name --all gives level's picture.

bool map_all_levels(const RomImage &image, const std::string &folder, const std::vector<std::string> &inputs,
                    const MapRequest &options, bool replace, const NesColourTable *colours, std::string &problem);
// level-00.png .. level-18.png of image into the existing folder by
// write_all_outputs (none of them one of the inputs, none replaced without
// replace), each with the palette set, sprites, columns, grid and scale of
// options. False at the first refusal or failure.
