// quorvik-tool export IMAGE LEVEL -o DIR | --all DIR [--palette-set N] [--force]
//
// A level as a Tiled map (tiled.h gives the files and their layers). The
// tileset picture is drawn by the editor's own pipeline, like map's
// pictures, so that Tiled shows each screen exactly as the editor does.
#include <zlib.h>

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>

#include "formats/png.h"
#include "formats/tiled.h"
#include "io/host.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "tool/commands.h"
#include "tool/map.h"
#include "tool/pictures.h"
#include "tool/tiled.h"
#include "tool/tool.h"

// The files of one level, as stem and extension, in the order they are written.
constexpr const char *LEVEL_FILES[][2] = {{"structures", "png"}, {"structures", "tsx"}, {"level", "tmx"}};
// run_export builds a path from each entry for every level, and checks those paths before anything
// is written.
static_assert(sizeof LEVEL_FILES / sizeof LEVEL_FILES[0] == 3);

// For example, ("structures", 7, "png") gives "structures-07.png" and level 18 gives
// "structures-18.png".
std::string tiled_level_name(const char *stem, int level, const char *extension)
{
    char name[64];
    snprintf(name, sizeof name, "%s-%02d.%s", stem, level, extension);
    return name;
}

// The tileset names its picture by the bare file name, so the .tsx and the .png must sit in the
// same folder, which export_tiled_level ensures.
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

// The value is written as decimal text and typed "int".
static TiledProperty int_property(const char *name, long value)
{
    TiledProperty property;
    property.name = name;
    property.type = "int";
    property.text = std::to_string(value);
    return property;
}

// The map of the level in bank; sprites are the entries before the end marker.
static std::string map_text(LevelBank bank, int level, uint32_t image_crc)
{
    // Kept so that its vectors' storage is reused from level to level. Each call reassigns the
    // fields it fills.
    static TiledDocument map;   // kept between the levels of --all
    int sprites = 0;
    // Counts sprites up to the first end marker, at most 256.
    while (sprites < 256 && !is_end_marker(bank, sprites))
        sprites++;
    // Screen objects take ids 1 to MAP_POSITIONS, so sprite ids start just after them and never
    // collide.
    const int first_sprite_id = MAP_POSITIONS + 1;
    map.width = TILED_MAP_WIDTH;
    map.height = TILED_MAP_HEIGHT;
    map.tile_width = map.tile_height = TILED_CELL_SIZE;
    char crc[16];
    // The CRC is written as 8 lowercase hex digits, zero-padded.
    snprintf(crc, sizeof crc, "%08lx", (unsigned long)image_crc);
    map.properties = {TiledProperty{"image_crc32", "", crc}, int_property("level", level)};
    // The tileset's first gid is 1, so each cell holds its structure number + 1; gid 0 is an empty
    // cell in Tiled.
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
            // column / TILED_SCREEN_CELLS is the map position, screen_order gives that position's
            // layout, and the cell is the structure at row r of that layout, at the column within
            // the screen.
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
        // Positions lie side by side, each SCREEN_PIXELS wide.
        o.x = p * SCREEN_PIXELS;
        o.width = o.height = SCREEN_PIXELS;
        o.properties = {int_property("layout", screen_order(bank, p))};
    }

    TiledLayer &sprite_layer = map.layers[2];
    sprite_layer.name = "sprites";
    sprite_layer.objects.resize((size_t)sprites);
    for (int k = 0; k < sprites; k++) {
        TiledMapObject &o = sprite_layer.objects[(size_t)k];
        o.id = first_sprite_id + k;
        o.name = "sprite " + std::to_string(k);
        // A click at screen column c stores X = c + 8: the point goes back to c.
        o.x = sprite_screens(bank, k) * SCREEN_PIXELS + ((sprite_xs(bank, k) - 8) & 0xFF);
        o.y = sprite_ys(bank, k);
        o.point = true;
        o.properties = {int_property("slot", k), int_property("type", sprite_types(bank, k))};
    }
    return tiled_map_text(map);
}

// Reads map_image, so start_map_renderer and load_map_image must come first. Writes the picture,
// then the tileset, then the map, and stops at the first failed write, leaving any earlier files
// of the level in place.
bool export_tiled_level(int level, int palette_set, uint32_t image_crc, const std::string &folder, bool force)
{
    static std::vector<uint8_t> rgb, png;   // kept between the levels of --all
    std::string problem;
    const PictureFunctions *draw = picture_functions(problem);
    if (!draw) {
        tool_error("%s", problem.c_str());
        return false;
    }
    // The size is the same every call, so only the first call allocates.
    rgb.resize((size_t)TILESET_PIXELS * TILESET_PIXELS * 3);
    char why[256] = "";
    // A non-zero result is a failure, with the reason in why.
    if (draw->structure_sheet(map_image.bytes, level, palette_set, rgb.data(), why, sizeof why) != 0) {
        tool_error("%s", why);
        return false;
    }
    PngLayout layout;
    layout.zlib_level = MAP_PNG_LEVEL;
    std::string message;
    if (!encode_png(rgb.data(), TILESET_PIXELS, TILESET_PIXELS, layout, png, message)) {
        tool_error("%s", message.c_str());
        return false;
    }
    std::string tileset = tileset_text(level), map = map_text(level_bank(map_image.bytes, level), level, image_crc);
    return write_output_file(in_folder(folder, tiled_level_name("structures", level, "png")), png.data(),
                             png.size(), force) &&
           write_output_file(in_folder(folder, tiled_level_name("structures", level, "tsx")), tileset.data(),
                             tileset.size(), force) &&
           write_output_file(in_folder(folder, tiled_level_name("level", level, "tmx")), map.data(), map.size(),
                             force);
}

// ---- The command ---------------------------------------------------------

struct ExportOptions {
    std::string image, level, output, all, palette_set = "0";
    bool force = false;
};

static int run_export(const ExportOptions &options)
{
    int palette_set = 0, level = 0;
    // The palette set is checked first, in both modes.
    if (!parse_option_number("export", options.palette_set, 0, MAP_PALETTE_SETS - 1, "the palette set", palette_set))
        return STATUS_ERROR;
    bool all = !options.all.empty();
    // Exactly one mode must be given. The first test catches --all together with LEVEL or -o, and
    // neither mode at all; the second catches LEVEL without -o, or -o without LEVEL.
    if (all == (!options.level.empty() || !options.output.empty()) ||
        (!all && (options.level.empty() || options.output.empty()))) {
        argument_error("export: give LEVEL and -o DIR, or --all DIR");
        return STATUS_ERROR;
    }
    if (!all && !parse_option_number("export", options.level, 0, LEVEL_COUNT - 1, "LEVEL", level))
        return STATUS_ERROR;
    const std::string &folder = all ? options.all : options.output;
    if (!existing_folder(folder))
        return STATUS_ERROR;
    // A file written over the image would lose it; without --force nothing
    // is written when any of the files exists already.
    std::vector<std::string> paths;
    // The range is one level, or 0 to LEVEL_COUNT - 1 with --all. Every path is checked before any
    // file is read or written.
    for (int l = all ? 0 : level; l <= (all ? LEVEL_COUNT - 1 : level); l++)
        for (const auto &file : LEVEL_FILES) {
            paths.push_back(in_folder(folder, tiled_level_name(file[0], l, file[1])));
            if (output_is_input(paths.back(), {options.image}))
                return STATUS_ERROR;
        }
    // With --force, existing files are replaced instead.
    if (!options.force && !none_exist(paths))
        return STATUS_ERROR;

    std::vector<uint8_t> image;
    if (!read_input_file(options.image, image))
        return STATUS_ERROR;
    // An image of any other size is refused before the renderer starts.
    if (image.size() != (size_t)ROM_IMAGE_SIZE) {
        tool_error("%s: %zu bytes, not %d: export and import work on whole images", options.image.c_str(),
                   image.size(), ROM_IMAGE_SIZE);
        return STATUS_ERROR;
    }
    if (!start_map_renderer())
        return STATUS_ERROR;
    load_map_image(image.data(), image.size());
    // The CRC32 covers the whole image and starts from zlib's initial value.
    uint32_t crc = (uint32_t)crc32_z(crc32_z(0, Z_NULL, 0), image.data(), image.size());
    // Stops at the first level that fails; levels before it stay written.
    for (int l = all ? 0 : level; l <= (all ? LEVEL_COUNT - 1 : level); l++)
        if (!export_tiled_level(l, palette_set, crc, folder, options.force))
            return STATUS_ERROR;
    return STATUS_OK;
}

CommandRun add_export_command(CLI::App &command)
{
    command.description("Write a level as a Tiled map with its structures as a tileset, for import.");
    // Shared so that the returned callback still holds the values CLI parsed into after this
    // function returns.
    auto options = std::make_shared<ExportOptions>();
    command.add_option("IMAGE", options->image, "the image, e.g. megaman3.nes")->required()->option_text(" ");
    command.add_option("LEVEL", options->level, "level 0 to 18 (not with --all)")->option_text(" ");
    command.add_option("-o,--output", options->output, "the existing folder to write into")->option_text("DIR");
    command.add_option("--all", options->all, "every level into this existing folder")->option_text("DIR");
    command.add_option("--palette-set", options->palette_set, "palette set 0 to 3 of the tileset (default 0)")
        ->option_text("N");
    command.add_flag("--force", options->force, "replace existing files");
    command.footer("Writes level-LL.tmx, structures-LL.tsx and structures-LL.png (LL = 00 .. 18).\n"
                   "Open level-LL.tmx in Tiled; 'quorvik-tool import' brings the level back.");
    // Runs only when the command is invoked, after parsing.
    return [options] { return run_export(*options); };
}
