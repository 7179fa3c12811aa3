// quorvik-tool map: a level's 64 map positions as one PNG, each screen drawn
// by the editor's own pipeline into the tool's caches (map_caches) and turned
// back into the colour table's exact 8-bit values.
//
// Picture layout: screens in map order, 256x256 each, `columns` to a row
// (8 by default: 2048x2048, which every viewer opens; 64 for one strip),
// rows = ceil(64 / columns); cells past position 63 in the last row are
// black. Pixels are 8-bit RGB, three bytes, rows top down. With the grid,
// each position's outermost pixels are MAP_GRID_COLOUR and its top left
// corner holds "P<position> L<layout>" (see draw_map_grid). The PNG then
// repeats each pixel scale x scale times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/caches.h"
#include "rom/rom_image.h"

constexpr int MAP_POSITIONS = 64;
constexpr int MAP_SCREEN_SIZE = 256;
constexpr int MAP_PALETTE_SETS = 4;
// zlib level of the pictures the command writes, rows unfiltered: on the
// demo image a little smaller than level 1 with libpng's adaptive filters,
// and five times faster (bench/tool_bench_map.cpp).
constexpr int MAP_PNG_LEVEL = 3;
constexpr int MAP_DEFAULT_COLUMNS = 8;
constexpr int MAP_MAX_SCALE = 4;
constexpr uint8_t MAP_GRID_COLOUR[3] = {255, 255, 0};

struct MapRequest {
    int level;         // 0..18
    int palette_set;   // 0..3, as selected_palette
    bool sprites;      // sprite labels, as in sprite mode with current_sprite 0
    int columns;       // 1..64 screens per row
    bool grid;         // borders and numbers of the positions
    int scale;         // 1..MAP_MAX_SCALE, each pixel repeated in both directions
};

// The tool's own image and caches, apart from the editor's rom and caches:
// load_map_image fills the image, draw_level_screens draws from it.
extern RomImage map_image;
extern GraphicsCache map_caches;

bool start_map_renderer();
// Starts the library without a display at 16 bits per pixel, unless it runs
// already (then the depth in use stays), creates map_caches' bitmaps and
// then build_map_colours. Once per process; false, reported, when the
// library does not start, a bitmap cannot be made or the colours are not
// exact.

bool build_map_colours();
// The table from device colours of the current depth back to 8-bit RGB, for
// the 64 NES colours and the label colours. False when two different RGB
// colours share a device colour, so that the way back would not be exact.

void load_map_image(const uint8_t *bytes, size_t size);
// map_image as the editor reads an image: the first ROM_IMAGE_SIZE bytes
// over a zero image.

void draw_level_screens(const MapRequest &request);
// render_level of map_image into map_caches: all 64 screen bitmaps hold the
// level at the palette set, with sprite labels if asked.

void map_picture_rgb(int columns, std::vector<uint8_t> &rgb, int &width, int &height);
// The 64 screen bitmaps of map_caches laid out as above, in RGB through
// build_map_colours' table.

void draw_map_grid(int level, int columns, std::vector<uint8_t> &rgb, int width);
// Over map_picture_rgb's picture: each position's border in MAP_GRID_COLOUR,
// and at (2, 2) in the library's 8x8 font on black, "P07 L12": the position
// in white and the layout number of the level's screen_order in map_image,
// white, or red above 31 as the editor's Map Screen line shows it.

void bitmap_row_rgb(struct BITMAP *bitmap, int y, uint8_t *to);
// Row y of a cache bitmap in RGB through build_map_colours' table.

bool write_level_map(const MapRequest &request, const std::string &path, bool replace);
// draw_level_screens, map_picture_rgb, draw_map_grid if asked, encode_png
// (formats/png.h) at MAP_PNG_LEVEL, then write_output_file (an existing path
// replaced only if replace). The image must be loaded.

std::string level_map_path(const std::string &folder, int level);
// folder/level-NN.png, the name --all gives level's picture.

int map_all_levels(const std::vector<uint8_t> &image, const std::string &folder, const MapRequest &options,
                   bool replace);
// level-00.png .. level-18.png into the existing folder, each with the
// palette set, sprites, columns, grid and scale of options. Without replace,
// refused before anything is drawn when one of the names exists. Returns a
// ToolStatus.
