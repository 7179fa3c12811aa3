// A level as a Tiled map (tiled.h gives the files and their layers). The
// tileset picture is composed by the pixel layer the editor's caches are
// drawn from, like map's pictures, so that Tiled shows each screen exactly
// as the editor does.

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "formats/png.h"
#include "formats/tiled.h"
#include "io/host.h"
#include "pixels/pixels.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "rom/sprite_list.h"
#include "tool/lib/image.h"
#include "tool/lib/map.h"
#include "tool/lib/tiled_level.h"
#include "tool/lib/tool.h"

// The files of one level, as stem and extension, in the order they are
// written.
enum LevelFile { LEVEL_PICTURE, LEVEL_TILESET, LEVEL_MAP, LEVEL_FILE_COUNT };
constexpr const char *LEVEL_FILES[][2] = {{"structures", "png"}, {"structures", "tsx"}, {"level", "tmx"}};
static_assert(sizeof LEVEL_FILES / sizeof LEVEL_FILES[0] == LEVEL_FILE_COUNT);

std::string tiled_level_name(const char *stem, int level, const char *extension)
{
    char name[64];
    snprintf(name, sizeof name, "%s-%02d.%s", stem, level, extension);
    return name;
}

std::vector<std::string> tiled_level_paths(const std::string &folder, int level)
{
    std::vector<std::string> paths;
    for (const auto &file : LEVEL_FILES)
        paths.push_back(in_folder(folder, tiled_level_name(file[0], level, file[1])));
    return paths;
}

static std::string tileset_text(int level)
{
    char stem[32];
    snprintf(stem, sizeof stem, "structures-%02d", level);
    TiledTileset tileset;
    tileset.name = stem;
    tileset.tile_width = tileset.tile_height = TILED_CELL_SIZE;
    tileset.tile_count = STRUCTURE_COUNT;
    tileset.columns = TILESET_COLUMNS;
    tileset.image = tiled_level_name("structures", level, "png");
    tileset.image_width = tileset.image_height = TILESET_PIXELS;
    return tiled_tileset_text(tileset);
}

static TiledProperty int_property(const char *name, long value)
{
    TiledProperty property;
    property.name = name;
    property.type = "int";
    property.text = std::to_string(value);
    return property;
}

// The map of the level in bank; sprites are the entries before the end marker.
static std::string map_text(LevelBank bank, int level, const std::string &image_crc32)
{
    static TiledDocument map;   // kept between the levels of --all
    const int sprites = sprite_list_length(bank);
    const int first_sprite_id = MAP_POSITIONS + 1;
    map.width = TILED_MAP_WIDTH;
    map.height = TILED_MAP_HEIGHT;
    map.tile_width = map.tile_height = TILED_CELL_SIZE;
    map.properties = {TiledProperty{"image_crc32", "", image_crc32}, int_property("level", level)};
    map.tilesets = {{1, tiled_level_name("structures", level, "tsx")}};
    map.layers.resize(3);

    TiledLayer &structures = map.layers[0];
    structures.name = "structures";
    structures.tiles = true;
    structures.width = TILED_MAP_WIDTH;
    structures.height = TILED_MAP_HEIGHT;
    structures.cells.resize(TILED_CELL_COUNT);
    for (int r = 0; r < TILED_MAP_HEIGHT; r++)
        for (int column = 0; column < TILED_MAP_WIDTH; column++) {
            int layout = screen_order(bank, column / TILED_SCREEN_CELLS);
            structures.cells[(size_t)(r * TILED_MAP_WIDTH + column)] =
                (uint32_t)screen_layouts(bank, layout, r, column % TILED_SCREEN_CELLS) + 1;
        }

    TiledLayer &screens = map.layers[1];
    screens.name = "screens";
    screens.objects.resize(MAP_POSITIONS);
    for (int p = 0; p < MAP_POSITIONS; p++) {
        TiledMapObject &o = screens.objects[(size_t)p];
        o.id = p + 1;
        o.name = "position " + std::to_string(p);
        o.x = p * MAP_SCREEN_SIZE;
        o.width = o.height = MAP_SCREEN_SIZE;
        o.properties = {int_property("layout", screen_order(bank, p))};
    }

    TiledLayer &sprite_layer = map.layers[2];
    sprite_layer.name = "sprites";
    sprite_layer.objects.resize((size_t)sprites);
    for (int k = 0; k < sprites; k++) {
        TiledMapObject &o = sprite_layer.objects[(size_t)k];
        o.id = first_sprite_id + k;
        o.name = "sprite " + std::to_string(k);
        // The point stands at the column a click stores as X; an X below the
        // bias wraps to the right end of the same screen, as import reads it.
        o.x = sprite_screens(bank, k) * MAP_SCREEN_SIZE + (sprite_column_of_x(sprite_xs(bank, k)) & 0xFF);
        o.y = sprite_ys(bank, k);
        o.point = true;
        o.properties = {int_property("slot", k), int_property("type", sprite_types(bank, k))};
    }
    return tiled_map_text(map);
}

// The structures of the level in palette_set as the tileset's PNG,
// TILESET_COLUMNS to a row.
static bool tileset_picture(const RomImage &image, int level, int palette_set, const NesColourTable *colours,
                            std::vector<uint8_t> &png, std::string &problem)
{
    static std::vector<uint8_t> rgb;   // kept between the levels of --all
    static uint8_t structure[TILED_CELL_SIZE * TILED_CELL_SIZE];
    static_assert(TILED_CELL_SIZE == STRUCTURE_SIDE);
    rgb.resize((size_t)TILESET_PIXELS * TILESET_PIXELS * 3);
    const LevelBank bank = read_bank(image, level);
    uint8_t rgb_of[PIXEL_INDICES][3];
    palette_index_rgb(bank, palette_set, colours, rgb_of);
    size_t stride = (size_t)TILESET_PIXELS * 3;
    for (int s = 0; s < STRUCTURE_COUNT; s++) {
        compose_structure(bank, level_chr_window(image, level), s, structure, TILED_CELL_SIZE);
        uint8_t *corner = rgb.data() + (size_t)(s / TILESET_COLUMNS) * TILED_CELL_SIZE * stride +
                          (size_t)(s % TILESET_COLUMNS) * TILED_CELL_SIZE * 3;
        for (int y = 0; y < TILED_CELL_SIZE; y++)
            indices_to_rgb(structure + y * TILED_CELL_SIZE, TILED_CELL_SIZE, rgb_of, corner + (size_t)y * stride);
    }
    PngLayout layout;
    layout.zlib_level = MAP_PNG_LEVEL;
    return encode_png(rgb.data(), TILESET_PIXELS, TILESET_PIXELS, layout, png, problem);
}

bool export_tiled_levels(const RomImage &image, int first, int last, int palette_set, const std::string &folder,
                         const std::vector<std::string> &inputs, bool force, const NesColourTable *colours,
                         std::string &problem)
{
    std::vector<std::string> paths;
    for (int level = first; level <= last; level++)
        for (const std::string &path : tiled_level_paths(folder, level))
            paths.push_back(path);
    const std::string image_crc32 = image_crc32_text(image.bytes, sizeof image.bytes);
    return write_all_outputs(
        folder, paths, inputs, force,
        [&](size_t i, std::vector<uint8_t> &bytes, std::string &failure) {
            int level = first + (int)(i / LEVEL_FILE_COUNT);
            if (i % LEVEL_FILE_COUNT == LEVEL_PICTURE)
                return tileset_picture(image, level, palette_set, colours, bytes, failure);
            const std::string text = i % LEVEL_FILE_COUNT == LEVEL_TILESET
                                         ? tileset_text(level)
                                         : map_text(read_bank(image, level), level, image_crc32);
            bytes.assign(text.begin(), text.end());
            return true;
        },
        problem);
}
