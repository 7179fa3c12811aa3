// quorvik-tool map IMAGE LEVEL -o OUT.png [--sprites] [--palette-set N] [--columns C]
// quorvik-tool map IMAGE --all DIR
//
// The screens are drawn by the editor's own pipeline, headless, into the
// cache bitmaps at 16 bits per pixel; each device colour is then turned back
// into the 8-bit red, green and blue it was made from, so the PNG holds the
// colour table's values and not the display's rounded ones.
#include "tool/map.h"

#include <allegro.h>
#include <png.h>
#include <zlib.h>

#include <CLI/CLI.hpp>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "gfx/caches.h"
#include "rom/rom_image.h"
#include "shell/editor_state.h"
#include "tool/tool.h"

// Besides the NES colours, the screens hold the colours render_screens
// writes sprite labels in and the black behind each label's glyphs.
constexpr int LABEL_COLOUR_COUNT = 4;
constexpr uint8_t LABEL_COLOURS[][3] = {
    {255, 255, 255},   // a sprite's type
    {0, 255, 0},       // an entry on a lower screen than the one before it
    {255, 0, 0},       // the current sprite
    {0, 0, 0},         // the opaque cell behind the text
};
static_assert(sizeof LABEL_COLOURS / sizeof LABEL_COLOURS[0] == LABEL_COLOUR_COUNT);

// Device colour (a 16-bit pixel of the cache bitmaps) -> red, green, blue.
constexpr int DEVICE_COLOURS = 0x10000;
static uint8_t device_rgb[DEVICE_COLOURS][3];
static bool device_known[DEVICE_COLOURS];

// Records where device colour of (r, g, b) leads back; false when another
// RGB colour already leads there.
static bool add_exact_colour(int r, int g, int b)
{
    int colour = makecol(r, g, b);
    if (colour < 0 || colour >= DEVICE_COLOURS)
        return false;
    uint8_t *rgb = device_rgb[colour];
    if (device_known[colour] && (rgb[0] != r || rgb[1] != g || rgb[2] != b))
        return false;
    device_known[colour] = true;
    rgb[0] = (uint8_t)r;
    rgb[1] = (uint8_t)g;
    rgb[2] = (uint8_t)b;
    return true;
}

bool build_map_colours()
{
    // Any colour the editor never makes keeps the library's own expansion.
    int depth = get_color_depth();
    for (int colour = 0; colour < DEVICE_COLOURS; colour++) {
        device_known[colour] = false;
        device_rgb[colour][0] = (uint8_t)getr_depth(depth, colour);
        device_rgb[colour][1] = (uint8_t)getg_depth(depth, colour);
        device_rgb[colour][2] = (uint8_t)getb_depth(depth, colour);
    }
    bool exact = true;
    for (int v = 0; v < NES_COLOUR_COUNT; v++)
        exact = add_exact_colour(nes_colour_reds[v], nes_colour_greens[v], nes_colour_blues[v]) && exact;
    for (const uint8_t *rgb : LABEL_COLOURS)
        exact = add_exact_colour(rgb[0], rgb[1], rgb[2]) && exact;
    return exact;
}

bool start_map_renderer()
{
    static bool started;
    if (started)
        return true;
    if (!caches.palette_grid) {
        if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
            tool_error("the graphics library did not start: %s", allegro_error);
            return false;
        }
        set_color_depth(16);
        // Made while the image is still all zero, as it was loaded: should a
        // bitmap fail, fatal_error finds no edits to rescue and writes no file.
        create_cache_bitmaps();
    }
    if (!build_map_colours()) {
        tool_error("two colours share one device colour at %d bits per pixel", get_color_depth());
        return false;
    }
    started = true;
    return true;
}

void load_map_image(const uint8_t *bytes, size_t size)
{
    size_t used = size < (size_t)ROM_IMAGE_SIZE ? size : (size_t)ROM_IMAGE_SIZE;
    memset(rom.bytes, 0, sizeof rom.bytes);
    if (used)
        memcpy(rom.bytes, bytes, used);
}

void draw_level_screens(const MapRequest &request)
{
    editor = EditorState{};
    editor.level = (uint8_t)request.level;
    editor.data_offset = level_table[request.level].data_offset;
    editor.chr_offset = level_table[request.level].chr_offset;
    editor.selected_palette = request.palette_set;
    editor.sprite_mode = request.sprites ? 1 : 0;
    // render_screens(m) draws m-1, m and m+1: rebuild_all at position 0 draws
    // 63, 0 and 1, then m = 3, 6, ..., 63 draw 2 to 63 and 0 again.
    rebuild_all();
    for (int m = 3; m < MAP_POSITIONS; m += 3) {
        editor.map_screen = (uint8_t)m;
        render_screens(m);
    }
}

void map_picture_rgb(int columns, std::vector<uint8_t> &rgb, int &width, int &height)
{
    int rows = (MAP_POSITIONS + columns - 1) / columns;
    width = columns * MAP_SCREEN_SIZE;
    height = rows * MAP_SCREEN_SIZE;
    size_t stride = (size_t)width * 3;
    rgb.resize(stride * (size_t)height);
    for (int cell = 0; cell < rows * columns; cell++) {
        uint8_t *corner = rgb.data() + (size_t)(cell / columns) * MAP_SCREEN_SIZE * stride +
                          (size_t)(cell % columns) * MAP_SCREEN_SIZE * 3;
        for (int y = 0; y < MAP_SCREEN_SIZE; y++) {
            uint8_t *to = corner + (size_t)y * stride;
            if (cell >= MAP_POSITIONS) {
                memset(to, 0, MAP_SCREEN_SIZE * 3);
                continue;
            }
            // Memory bitmaps keep 16 bits a pixel at 15 and at 16 bits per pixel.
            const uint16_t *from = (const uint16_t *)caches.screen_bitmaps[cell]->line[y];
            for (int x = 0; x < MAP_SCREEN_SIZE; x++, to += 3)
                memcpy(to, device_rgb[from[x]], 3);
        }
    }
}

// libpng reports errors by longjmp; the message is kept for the report.
static char png_message[256];

static void on_png_error(png_structp writer, png_const_charp message)
{
    snprintf(png_message, sizeof png_message, "%s", message);
    png_longjmp(writer, 1);
}

static void on_png_warning(png_structp, png_const_charp) {}

static void append_png_bytes(png_structp writer, png_bytep data, size_t size)
{
    std::vector<uint8_t> *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(writer));
    out->insert(out->end(), data, data + size);
}

static void flush_nothing(png_structp) {}

bool encode_png(const uint8_t *rgb, int width, int height, int zlib_level, int filters, std::vector<uint8_t> &png,
                const uint8_t (*palette)[3], int palette_size)
{
    png.clear();
    size_t stride = (size_t)width * (palette ? 1 : 3);
    std::vector<png_bytep> rows((size_t)height);
    for (int y = 0; y < height; y++)
        rows[(size_t)y] = const_cast<png_bytep>(rgb + (size_t)y * stride);
    png_color colours[PNG_MAX_PALETTE_LENGTH];
    for (int i = 0; i < palette_size && i < PNG_MAX_PALETTE_LENGTH; i++)
        colours[i] = png_color{palette[i][0], palette[i][1], palette[i][2]};

    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
    png_infop info = writer ? png_create_info_struct(writer) : nullptr;
    if (!info) {
        png_destroy_write_struct(&writer, nullptr);
        tool_error("PNG: out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(writer))) {
        png_destroy_write_struct(&writer, &info);
        png.clear();
        tool_error("PNG: %s", png_message);
        return false;
    }
    png_set_write_fn(writer, &png, append_png_bytes, flush_nothing);
    // Indices take the fewest bits that hold the palette; libpng packs them.
    int depth = !palette ? 8 : palette_size <= 2 ? 1 : palette_size <= 4 ? 2 : palette_size <= 16 ? 4 : 8;
    png_set_IHDR(writer, info, (png_uint_32)width, (png_uint_32)height, depth,
                 palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (palette)
        png_set_PLTE(writer, info, colours, palette_size);
    png_set_compression_level(writer, zlib_level);
    png_set_filter(writer, PNG_FILTER_TYPE_BASE, filters);
    png_write_info(writer, info);
    if (depth < 8)
        png_set_packing(writer);
    png_write_image(writer, rows.data());
    png_write_end(writer, info);
    png_destroy_write_struct(&writer, &info);
    return true;
}

bool write_level_map(const MapRequest &request, const std::string &path)
{
    // Kept between calls: --all draws nineteen pictures of one size.
    static std::vector<uint8_t> rgb, png;
    int width, height;
    draw_level_screens(request);
    map_picture_rgb(request.columns, rgb, width, height);
    return encode_png(rgb.data(), width, height, MAP_PNG_LEVEL, PNG_FILTER_NONE, png) &&
           write_output_file(path, png.data(), png.size(), true);
}

std::string level_map_path(const std::string &folder, int level)
{
    char name[32];
    snprintf(name, sizeof name, "level-%02d.png", level);
    return folder + (folder.empty() || folder.back() == '/' ? "" : "/") + name;
}

int map_all_levels(const std::vector<uint8_t> &image, const std::string &folder, const MapRequest &options)
{
    if (!existing_folder(folder) || !start_map_renderer())
        return STATUS_ERROR;
    load_map_image(image.data(), image.size());
    MapRequest request = options;
    for (request.level = 0; request.level < LEVEL_COUNT; request.level++)
        if (!write_level_map(request, level_map_path(folder, request.level)))
            return STATUS_ERROR;
    return STATUS_OK;
}

// ---- The command ---------------------------------------------------------

// A whole decimal number within low..high, else one line naming what.
static bool parse_number(const std::string &text, int low, int high, const char *what, int &value)
{
    char *end = nullptr;
    errno = 0;
    long parsed = text.empty() ? 0 : strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || errno || parsed < low || parsed > high) {
        tool_error("map: %s must be a number from %d to %d, not '%s'", what, low, high, text.c_str());
        return false;
    }
    value = (int)parsed;
    return true;
}

struct MapArguments {
    std::string image, level, output, all, palette_set = "0", columns = "64";
    bool sprites;
};
static MapArguments arguments;

static int run_map()
{
    const MapArguments &a = arguments;
    MapRequest request{0, 0, a.sprites, MAP_POSITIONS};
    if (!parse_number(a.palette_set, 0, MAP_PALETTE_SETS - 1, "the palette set", request.palette_set) ||
        !parse_number(a.columns, 1, MAP_POSITIONS, "the number of columns", request.columns))
        return STATUS_ERROR;
    if (a.all.empty()) {
        if (a.level.empty() || a.output.empty()) {
            tool_error("map: give LEVEL and -o OUT.png, or --all DIR");
            return STATUS_ERROR;
        }
        if (!parse_number(a.level, 0, LEVEL_COUNT - 1, "LEVEL", request.level))
            return STATUS_ERROR;
    } else if (!a.level.empty() || !a.output.empty()) {
        tool_error("map: --all DIR draws every level; it takes neither LEVEL nor -o");
        return STATUS_ERROR;
    }

    // A picture written over the image would lose it.
    for (int level = 0; level < LEVEL_COUNT; level++) {
        std::string out = a.all.empty() ? a.output : level_map_path(a.all, level);
        if (same_file(out, a.image)) {
            tool_error("map: %s is the image itself; choose another output", out.c_str());
            return STATUS_ERROR;
        }
        if (a.all.empty())
            break;
    }

    std::vector<uint8_t> image;
    if (!read_input_file(a.image, image))
        return STATUS_ERROR;
    if (image.size() < (size_t)ROM_IMAGE_SIZE)
        tool_warning("%s: %zu bytes, not %d: drawn as the editor shows it, the missing bytes as zero",
                     a.image.c_str(), image.size(), ROM_IMAGE_SIZE);
    else if (image.size() > (size_t)ROM_IMAGE_SIZE)
        tool_warning("%s: %zu bytes, not %d: drawn from the first %d, as the editor reads it", a.image.c_str(),
                     image.size(), ROM_IMAGE_SIZE, ROM_IMAGE_SIZE);

    if (!a.all.empty())
        return map_all_levels(image, a.all, request);
    if (!start_map_renderer())
        return STATUS_ERROR;
    load_map_image(image.data(), image.size());
    return write_level_map(request, a.output) ? STATUS_OK : STATUS_ERROR;
}

void add_map_command(CLI::App &app)
{
    CLI::App *command = app.add_subcommand(
        "map", "Draw a level's 64 map positions into one PNG, each screen as the editor composes it.");
    command->add_option("IMAGE", arguments.image, "the image, e.g. megaman3.nes")->required()->option_text(" ");
    command->add_option("LEVEL", arguments.level, "level 0 to 18 (not with --all)")->option_text(" ");
    command->add_option("-o,--output", arguments.output, "the PNG to write (replaced if it exists)")
        ->option_text("OUT.png");
    command->add_option("--all", arguments.all, "write level-00.png .. level-18.png into this existing folder")
        ->option_text("DIR");
    command->add_flag("--sprites", arguments.sprites, "label the sprites as sprite mode does");
    command->add_option("--palette-set", arguments.palette_set, "palette set 0 to 3 (default 0)")
        ->option_text("N");
    command->add_option("--columns", arguments.columns, "screens per row, 1 to 64 (default 64: one strip)")
        ->option_text("C");
    command->footer("Either LEVEL -o OUT.png for one level, or --all DIR for level-00.png .. level-18.png.\n"
                    "An image of another size than 393232 bytes is drawn as the editor reads it, with a warning.");
    command->callback([] { tool_status = run_map(); });
}
