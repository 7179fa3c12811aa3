// quorvik-tool map IMAGE LEVEL -o OUT.png [--sprites] [--palette-set N] [--columns C]
//                  [--grid] [--scale K] [--force]
// quorvik-tool map IMAGE --all DIR [the same options]
//
// The screens are drawn by the editor's own pipeline, headless, into the
// cache bitmaps at 16 bits per pixel; each device colour is then turned back
// into the 8-bit red, green and blue it was made from, so the PNG holds the
// colour table's values and not the display's rounded ones.
#include "tool/map.h"

#include <allegro.h>
#include <zlib.h>

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>
#include <sys/stat.h>

#include "formats/png.h"
#include "gfx/caches.h"
#include "io/host.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "tool/commands.h"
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

RomImage map_image;
GraphicsCache map_caches;

bool start_map_renderer()
{
    static bool started;
    if (started)
        return true;
    if (!system_driver) {
        if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
            tool_error("the graphics library did not start: %s", allegro_error);
            return false;
        }
        set_color_depth(16);
    }
    if (!create_cache_bitmaps(map_caches)) {
        tool_error("out of memory for the pictures' bitmaps");
        return false;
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
    memset(map_image.bytes, 0, sizeof map_image.bytes);
    if (used)
        memcpy(map_image.bytes, bytes, used);
}

void draw_level_screens(const MapRequest &request)
{
    render_level(map_caches, map_image.bytes, request.level, request.palette_set, request.sprites);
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
            bitmap_row_rgb(map_caches.screen_bitmaps[cell], y, to);
        }
    }
}

// The label of draw_map_grid: text drawn with the library's font into an
// 8-bit bitmap (0 background, 1 white, 2 red), then copied as RGB.
constexpr int LABEL_X = 2, LABEL_Y = 2, LABEL_HEIGHT = 8;
constexpr uint8_t LABEL_RGB[][3] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}};
constexpr int LAST_PLAIN_LAYOUT = 31;   // the Map Screen line shows higher ones in red

static void set_pixel(std::vector<uint8_t> &rgb, int width, int x, int y, const uint8_t *colour)
{
    memcpy(&rgb[((size_t)y * (size_t)width + (size_t)x) * 3], colour, 3);
}

void draw_map_grid(int level, int columns, std::vector<uint8_t> &rgb, int width)
{
    static BITMAP *label;
    if (!label)
        label = create_bitmap_ex(8, MAP_SCREEN_SIZE, LABEL_HEIGHT);
    for (int p = 0; p < MAP_POSITIONS; p++) {
        int x0 = p % columns * MAP_SCREEN_SIZE, y0 = p / columns * MAP_SCREEN_SIZE;
        for (int i = 0; i < MAP_SCREEN_SIZE; i++) {
            set_pixel(rgb, width, x0 + i, y0, MAP_GRID_COLOUR);
            set_pixel(rgb, width, x0 + i, y0 + MAP_SCREEN_SIZE - 1, MAP_GRID_COLOUR);
            set_pixel(rgb, width, x0, y0 + i, MAP_GRID_COLOUR);
            set_pixel(rgb, width, x0 + MAP_SCREEN_SIZE - 1, y0 + i, MAP_GRID_COLOUR);
        }
        if (!label)
            continue;
        char position[8], layout[8];
        snprintf(position, sizeof position, "P%02d ", p);
        int n = screen_order(level_bank(map_image.bytes, level), p);
        snprintf(layout, sizeof layout, "L%02d", n);
        int length = text_length(font, position);
        int total = length + text_length(font, layout);
        clear_to_color(label, 0);
        textout_ex(label, font, position, 0, 0, 1, 0);
        textout_ex(label, font, layout, length, 0, n > LAST_PLAIN_LAYOUT ? 2 : 1, 0);
        for (int y = 0; y < LABEL_HEIGHT; y++)
            for (int x = 0; x < total; x++)
                set_pixel(rgb, width, x0 + LABEL_X + x, y0 + LABEL_Y + y, LABEL_RGB[label->line[y][x] % 3]);
    }
}

void bitmap_row_rgb(BITMAP *bitmap, int y, uint8_t *to)
{
    // Memory bitmaps keep 16 bits a pixel at 15 and at 16 bits per pixel.
    const uint16_t *from = (const uint16_t *)bitmap->line[y];
    for (int x = 0; x < bitmap->w; x++, to += 3)
        memcpy(to, device_rgb[from[x]], 3);
}

bool write_level_map(const MapRequest &request, const std::string &path, bool replace)
{
    // Kept between calls: --all draws nineteen pictures of one size.
    static std::vector<uint8_t> rgb, png;
    int width, height;
    draw_level_screens(request);
    map_picture_rgb(request.columns, rgb, width, height);
    if (request.grid)
        draw_map_grid(request.level, request.columns, rgb, width);
    PngLayout layout;
    layout.zlib_level = MAP_PNG_LEVEL;
    layout.scale = request.scale;
    std::string message;
    if (!encode_png(rgb.data(), width, height, layout, png, message)) {
        tool_error("%s", message.c_str());
        return false;
    }
    return write_output_file(path, png.data(), png.size(), replace);
}

std::string level_map_path(const std::string &folder, int level)
{
    char name[32];
    snprintf(name, sizeof name, "level-%02d.png", level);
    return in_folder(folder, name);
}

int map_all_levels(const std::vector<uint8_t> &image, const std::string &folder, const MapRequest &options,
                   bool replace)
{
    if (!existing_folder(folder))
        return STATUS_ERROR;
    std::vector<std::string> paths;
    for (int level = 0; level < LEVEL_COUNT; level++)
        paths.push_back(level_map_path(folder, level));
    if (!replace && !none_exist(paths))
        return STATUS_ERROR;
    if (!start_map_renderer())
        return STATUS_ERROR;
    load_map_image(image.data(), image.size());
    MapRequest request = options;
    for (request.level = 0; request.level < LEVEL_COUNT; request.level++)
        if (!write_level_map(request, paths[(size_t)request.level], replace))
            return STATUS_ERROR;
    return STATUS_OK;
}

// ---- The command ---------------------------------------------------------

// A whole decimal number within low..high, else one line naming what.
static bool parse_number(const std::string &text, int low, int high, const char *what, int &value)
{
    return parse_option_number("map", text, low, high, what, value);
}

struct MapArguments {
    std::string image, level, output, all, palette_set = "0", columns = std::to_string(MAP_DEFAULT_COLUMNS),
                                                          scale = "1";
    bool sprites = false, grid = false, force = false;
};

static int run_map(const MapArguments &a)
{
    MapRequest request{0, 0, a.sprites, MAP_DEFAULT_COLUMNS, a.grid, 1};
    if (!parse_number(a.palette_set, 0, MAP_PALETTE_SETS - 1, "the palette set", request.palette_set) ||
        !parse_number(a.columns, 1, MAP_POSITIONS, "the number of columns", request.columns) ||
        !parse_number(a.scale, 1, MAP_MAX_SCALE, "the scale", request.scale))
        return STATUS_ERROR;
    if (a.all.empty()) {
        if (a.level.empty() || a.output.empty()) {
            argument_error("map: give LEVEL and -o OUT.png, or --all DIR");
            return STATUS_ERROR;
        }
        if (!parse_number(a.level, 0, LEVEL_COUNT - 1, "LEVEL", request.level))
            return STATUS_ERROR;
        // The picture is a PNG: a name that promises another format would
        // mislead. "-" is standard output, for a pipe into a viewer.
        size_t dot = a.output.rfind('.');
        if (a.output != "-" && (dot == std::string::npos || strcasecmp(a.output.c_str() + dot, ".png") != 0)) {
            argument_error("map: the picture is a PNG; name it OUT.png, not '%s'", a.output.c_str());
            return STATUS_ERROR;
        }
    } else if (!a.level.empty() || !a.output.empty()) {
        argument_error("map: --all DIR draws every level; it takes neither LEVEL nor -o");
        return STATUS_ERROR;
    }

    // A picture written over the image would lose it.
    for (int level = 0; level < LEVEL_COUNT; level++) {
        std::string out = a.all.empty() ? a.output : level_map_path(a.all, level);
        if (output_is_input(out, {a.image}))
            return STATUS_ERROR;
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
        return map_all_levels(image, a.all, request, a.force);
    if (!start_map_renderer())
        return STATUS_ERROR;
    load_map_image(image.data(), image.size());
    return write_level_map(request, a.output, a.force) ? STATUS_OK : STATUS_ERROR;
}

CommandRun add_map_command(CLI::App &command)
{
    command.description("Draw a level's 64 map positions into one PNG, each screen as the editor composes it.");
    auto arguments = std::make_shared<MapArguments>();
    command.add_option("IMAGE", arguments->image, "the image, e.g. megaman3.nes")->required()->option_text(" ");
    command.add_option("LEVEL", arguments->level, "level 0 to 18 (not with --all)")->option_text(" ");
    command.add_option("-o,--output", arguments->output, "the PNG to write, its name ending in .png, or - for standard output")
        ->option_text("OUT.png");
    command.add_option("--all", arguments->all, "write level-00.png .. level-18.png into this existing folder")
        ->option_text("DIR");
    command.add_flag("--sprites", arguments->sprites, "label the sprites as sprite mode does");
    command.add_option("--palette-set", arguments->palette_set, "palette set 0 to 3 (default 0)")
        ->option_text("N");
    command.add_option("--columns", arguments->columns, "screens per row, 1 to 64 (default 8: 2048x2048; 64: one strip)")
        ->option_text("C");
    command.add_flag("--grid", arguments->grid, "draw each position's border, its position and layout numbers");
    command.add_option("--scale", arguments->scale, "repeat each pixel K x K times, K 1 to 4 (default 1)")
        ->option_text("K");
    command.add_flag("--force", arguments->force, "replace existing pictures");
    command.footer("Either LEVEL -o OUT.png for one level, or --all DIR for level-00.png .. level-18.png.\n"
                   "An image of another size than 393232 bytes is drawn as the editor reads it, with a warning.");
    return [arguments] { return run_map(*arguments); };
}
