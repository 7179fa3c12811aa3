// quorvik-tool export and import: a level as a map of the Tiled editor and
// back again.
//
// What export writes for level LL (and import expects back):
//   structures-LL.png  the 256 structures, 32x32 each, 16 to a row, drawn
//                      by the editor's pipeline in one palette set
//   structures-LL.tsx  the Tiled tileset of that picture (global tile IDs
//                      1..256 in the map are structures 0..255)
//   level-LL.tmx       an orthogonal map of 512 x 8 cells of 32x32:
//     tile layer "structures": cell (row r, column 8p + j) = structure
//         screen_layouts(screen_order(p), r, j)
//     object layer "screens": rectangle "position P" at x = 256P, 256x256,
//         integer property "layout" = screen_order(P)
//     object layer "sprites": one point per sprite entry before the end
//         marker at x = 256 * screen + ((X - 8) mod 256), y = Y (the inverse
//         of a click in the map view), integer properties "type" and "slot"
//     map properties "level" (integer) and "image_crc32" (8 hex digits)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "printf_like.h"
#include <utility>
#include <vector>

#include "rom/level_bank.h"
#include "tool/lib/map.h"

constexpr int TILED_CELL_SIZE = 32;               // a structure, in pixels
constexpr int TILED_SCREEN_CELLS = 8;             // cells across and down one screen
constexpr int TILED_MAP_WIDTH = MAP_POSITIONS * TILED_SCREEN_CELLS;   // cells across the map
constexpr int TILED_MAP_HEIGHT = TILED_SCREEN_CELLS;
constexpr int TILED_CELL_COUNT = TILED_MAP_WIDTH * TILED_MAP_HEIGHT;
constexpr int TILESET_COLUMNS = 16;
constexpr int STRUCTURE_COUNT = 256;
constexpr int TILESET_PIXELS = TILESET_COLUMNS * TILED_CELL_SIZE;   // the picture is square
static_assert(TILED_SCREEN_CELLS * TILED_CELL_SIZE == MAP_SCREEN_SIZE, "a screen is a whole number of cells");
// Largest map file import reads: an exported map is some 30 KB, Tiled's
// JSON of it some 60 KB.
constexpr size_t TILED_MAP_LIMIT = size_t(4) << 20;
// An object of the "screens" or "sprites" layer; the has_ flags tell which
// integer properties it carries.
struct TiledObject {
    long long id;
    std::string name;
    double x, y;
    bool has_layout, has_type, has_slot;
    long long layout, type, slot;
};

struct TiledMap {
    long long width, height, tile_width, tile_height;
    bool infinite;
    bool has_level;
    long long level;
    std::string image_crc32;               // empty when the map has none
    std::vector<std::pair<long long, std::string>> tilesets;   // first gid, name or file stem
    long long structures_firstgid;         // the tileset structures-LL's, 0 when none
    bool has_structures, has_screens, has_sprites;
    std::vector<uint32_t> cells;           // global tile IDs, row by row, with flip bits
    std::vector<TiledObject> screens, sprites;
    std::vector<std::string> ignored;      // names of the other layers
};

bool refuse_map(std::string &problem, const char *format, ...) PRINTF_LIKE(2, 3);
// Sets problem to the formatted line (at most 511 bytes) and returns false.

bool read_tiled_map(const uint8_t *bytes, size_t size, TiledMap &map, std::string &problem);
// Reads a TMX or JSON map through read_tiled (formats/tiled.h), the three
// layers above with the structures layer's TILED_CELL_COUNT cells, and
// checks its shape: size, tile size, the three layers, the level and its
// tileset. False with one line of problem otherwise.

bool apply_tiled_map(LevelBank bank, const TiledMap &map, std::string &problem);
// Writes the map into the bank (that of map.level): screen order, layouts,
// the sprite list as the editor's own operations change it. False, with the image possibly half changed, when
// the map asks for something the image cannot hold.

bool import_tiled_map(RomImage &image, const std::vector<uint8_t> &file, TiledMap &map, std::string &problem);
// read_tiled_map of file, then apply_tiled_map over the image, at the map's
// level.

std::string tiled_level_name(const char *stem, int level, const char *extension);
// "level-03.tmx", "structures-03.png", ...

std::vector<std::string> tiled_level_paths(const std::string &folder, int level);
// The level's three files in folder, in the order export_tiled_levels writes
// them.

bool export_tiled_levels(const RomImage &image, int first, int last, int palette_set, const std::string &folder,
                         const std::vector<std::string> &inputs, bool force, const NesColourTable *colours,
                         std::string &problem);
// The three files of each level first..last into folder, by
// write_all_outputs (none of them one of the inputs, none replaced without
// force); the map property image_crc32 is image_crc32_text of the image; the
// tilesets in colours (null: the editor's table). False at the first
// refusal or failure.
