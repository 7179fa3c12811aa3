// quorvik-tool export IMAGE LEVEL -o DIR | --all DIR [--palette-set N] [--force]
//
// A level as a Tiled map (tiled.h gives the files and their layers). The
// tileset picture is drawn by the editor's own pipeline, like map's
// pictures, so that Tiled shows each screen exactly as the editor does.
#include <allegro.h>
#include <png.h>
#include <zlib.h>

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include "gfx/caches.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "shell/editor_state.h"
#include "tool/map.h"
#include "tool/tiled.h"
#include "tool/tool.h"

constexpr int TILESET_PIXELS = TILESET_COLUMNS * TILED_CELL_SIZE;   // the picture is square
// The files of one level, as stem and extension, in the order they are written.
constexpr const char *LEVEL_FILES[][2] = {{"structures", "png"}, {"structures", "tsx"}, {"level", "tmx"}};
static_assert(sizeof LEVEL_FILES / sizeof LEVEL_FILES[0] == 3);

std::string tiled_level_name(const char *stem, int level, const char *extension)
{
    char name[64];
    snprintf(name, sizeof name, "%s-%02d.%s", stem, level, extension);
    return name;
}

static std::string in_folder(const std::string &folder, const std::string &name)
{
    return folder + (folder.empty() || folder.back() == '/' ? "" : "/") + name;
}

static void append(std::string &text, const char *format, ...) PRINTF_LIKE(2, 3);
static void append(std::string &text, const char *format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    text.append(line, n < 0 ? 0 : (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
}

void enter_level(int level, int palette_set)
{
    editor = EditorState{};
    editor.level = (uint8_t)level;
    editor.data_offset = level_table[level].data_offset;
    editor.chr_offset = level_table[level].chr_offset;
    editor.selected_palette = palette_set;
}

// The structure bitmaps of the current level, 16 to a row, as RGB.
static void structure_sheet_rgb(std::vector<uint8_t> &rgb)
{
    size_t stride = (size_t)TILESET_PIXELS * 3;
    rgb.resize(stride * TILESET_PIXELS);
    for (int s = 0; s < STRUCTURE_COUNT; s++) {
        uint8_t *corner = rgb.data() + (size_t)(s / TILESET_COLUMNS) * TILED_CELL_SIZE * stride +
                          (size_t)(s % TILESET_COLUMNS) * TILED_CELL_SIZE * 3;
        for (int y = 0; y < TILED_CELL_SIZE; y++)
            bitmap_row_rgb(caches.structure_bitmaps[s], y, corner + (size_t)y * stride);
    }
}

static std::string tileset_text(int level)
{
    std::string text;
    std::string name = tiled_level_name("structures", level, "png");
    append(text, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    append(text,
           "<tileset version=\"1.8\" tiledversion=\"1.8.2\" name=\"structures-%02d\" tilewidth=\"%d\" "
           "tileheight=\"%d\" tilecount=\"%d\" columns=\"%d\">\n",
           level, TILED_CELL_SIZE, TILED_CELL_SIZE, STRUCTURE_COUNT, TILESET_COLUMNS);
    append(text, " <image source=\"%s\" width=\"%d\" height=\"%d\"/>\n", name.c_str(), TILESET_PIXELS,
           TILESET_PIXELS);
    append(text, "</tileset>\n");
    return text;
}

static void int_property(std::string &text, const char *indent, const char *name, long value)
{
    append(text, "%s<property name=\"%s\" type=\"int\" value=\"%ld\"/>\n", indent, name, value);
}

// The map of the current level; sprites are the entries before the end marker.
static std::string map_text(int level, uint32_t image_crc)
{
    int sprites = 0;
    while (sprites < 256 && !is_end_marker(sprites))
        sprites++;
    const int first_sprite_id = MAP_POSITIONS + 1;
    std::string text;
    text.reserve(40000);
    append(text, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    append(text,
           "<map version=\"1.8\" tiledversion=\"1.8.2\" orientation=\"orthogonal\" renderorder=\"right-down\" "
           "width=\"%d\" height=\"%d\" tilewidth=\"%d\" tileheight=\"%d\" infinite=\"0\" nextlayerid=\"4\" "
           "nextobjectid=\"%d\">\n",
           TILED_MAP_WIDTH, TILED_MAP_HEIGHT, TILED_CELL_SIZE, TILED_CELL_SIZE, first_sprite_id + sprites);
    append(text, " <properties>\n");
    append(text, "  <property name=\"image_crc32\" value=\"%08lx\"/>\n", (unsigned long)image_crc);
    int_property(text, "  ", "level", level);
    append(text, " </properties>\n");
    append(text, " <tileset firstgid=\"1\" source=\"%s\"/>\n", tiled_level_name("structures", level, "tsx").c_str());

    append(text, " <layer id=\"1\" name=\"structures\" width=\"%d\" height=\"%d\">\n  <data encoding=\"csv\">\n",
           TILED_MAP_WIDTH, TILED_MAP_HEIGHT);
    for (int r = 0; r < TILED_MAP_HEIGHT; r++) {
        for (int column = 0; column < TILED_MAP_WIDTH; column++) {
            int layout = screen_order(column / TILED_SCREEN_CELLS);
            int gid = screen_layouts(layout, r, column % TILED_SCREEN_CELLS) + 1;
            bool last = r == TILED_MAP_HEIGHT - 1 && column == TILED_MAP_WIDTH - 1;
            append(text, last ? "%d" : "%d,", gid);
        }
        text += '\n';
    }
    append(text, "</data>\n </layer>\n");

    append(text, " <objectgroup id=\"2\" name=\"screens\">\n");
    for (int p = 0; p < MAP_POSITIONS; p++) {
        append(text, "  <object id=\"%d\" name=\"position %d\" x=\"%d\" y=\"0\" width=\"%d\" height=\"%d\">\n",
               p + 1, p, p * SCREEN_PIXELS, SCREEN_PIXELS, SCREEN_PIXELS);
        append(text, "   <properties>\n");
        int_property(text, "    ", "layout", screen_order(p));
        append(text, "   </properties>\n  </object>\n");
    }
    append(text, " </objectgroup>\n");

    append(text, " <objectgroup id=\"3\" name=\"sprites\">\n");
    for (int k = 0; k < sprites; k++) {
        // A click at screen column c stores X = c + 8: the point goes back to c.
        long x = (long)sprite_screens(k) * SCREEN_PIXELS + ((sprite_xs(k) - 8) & 0xFF);
        append(text, "  <object id=\"%d\" name=\"sprite %d\" x=\"%ld\" y=\"%d\">\n", first_sprite_id + k, k, x,
               sprite_ys(k));
        append(text, "   <properties>\n");
        int_property(text, "    ", "slot", k);
        int_property(text, "    ", "type", sprite_types(k));
        append(text, "   </properties>\n   <point/>\n  </object>\n");
    }
    append(text, " </objectgroup>\n</map>\n");
    return text;
}

bool export_tiled_level(int level, int palette_set, uint32_t image_crc, const std::string &folder, bool force)
{
    static std::vector<uint8_t> rgb, png;   // kept between the levels of --all
    enter_level(level, palette_set);
    rebuild_all();
    structure_sheet_rgb(rgb);
    if (!encode_png(rgb.data(), TILESET_PIXELS, TILESET_PIXELS, MAP_PNG_LEVEL, PNG_FILTER_NONE, png))
        return false;
    std::string tileset = tileset_text(level), map = map_text(level, image_crc);
    return write_output_file(in_folder(folder, tiled_level_name("structures", level, "png")), png.data(),
                             png.size(), force) &&
           write_output_file(in_folder(folder, tiled_level_name("structures", level, "tsx")), tileset.data(),
                             tileset.size(), force) &&
           write_output_file(in_folder(folder, tiled_level_name("level", level, "tmx")), map.data(), map.size(),
                             force);
}

// ---- The command ---------------------------------------------------------

static struct {
    std::string image, level, output, all, palette_set = "0";
    bool force = false;
} options;

static int run_export()
{
    int palette_set = 0, level = 0;
    if (!parse_option_number("export", options.palette_set, 0, MAP_PALETTE_SETS - 1, "the palette set", palette_set))
        return STATUS_ERROR;
    bool all = !options.all.empty();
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
    for (int l = all ? 0 : level; l <= (all ? LEVEL_COUNT - 1 : level); l++)
        for (const auto &file : LEVEL_FILES) {
            paths.push_back(in_folder(folder, tiled_level_name(file[0], l, file[1])));
            if (output_is_input(paths.back(), {options.image}))
                return STATUS_ERROR;
        }
    if (!options.force && !none_exist(paths))
        return STATUS_ERROR;

    std::vector<uint8_t> image;
    if (!read_input_file(options.image, image))
        return STATUS_ERROR;
    if (image.size() != (size_t)ROM_IMAGE_SIZE) {
        tool_error("%s: %zu bytes, not %d: export and import work on whole images", options.image.c_str(),
                   image.size(), ROM_IMAGE_SIZE);
        return STATUS_ERROR;
    }
    if (!start_map_renderer())
        return STATUS_ERROR;
    load_map_image(image.data(), image.size());
    uint32_t crc = (uint32_t)crc32_z(crc32_z(0, Z_NULL, 0), image.data(), image.size());
    for (int l = all ? 0 : level; l <= (all ? LEVEL_COUNT - 1 : level); l++)
        if (!export_tiled_level(l, palette_set, crc, folder, options.force))
            return STATUS_ERROR;
    return STATUS_OK;
}

void add_export_command(CLI::App &app)
{
    CLI::App *command =
        app.add_subcommand("export", "Write a level as a Tiled map with its structures as a tileset, for import.");
    command->add_option("IMAGE", options.image, "the image, e.g. megaman3.nes")->required()->option_text(" ");
    command->add_option("LEVEL", options.level, "level 0 to 18 (not with --all)")->option_text(" ");
    command->add_option("-o,--output", options.output, "the existing folder to write into")->option_text("DIR");
    command->add_option("--all", options.all, "every level into this existing folder")->option_text("DIR");
    command->add_option("--palette-set", options.palette_set, "palette set 0 to 3 of the tileset (default 0)")
        ->option_text("N");
    command->add_flag("--force", options.force, "replace existing files");
    command->footer("Writes level-LL.tmx, structures-LL.tsx and structures-LL.png (LL = 00 .. 18).\n"
                    "Open level-LL.tmx in Tiled; 'quorvik-tool import' brings the level back.");
    command->callback([] { tool_status = run_export(); });
}
