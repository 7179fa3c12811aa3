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
#include <png.h>
#include <zlib.h>

#include <CLI/CLI.hpp>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

#include "gfx/caches.h"
#include "rom/level_bank.h"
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
            bitmap_row_rgb(caches.screen_bitmaps[cell], y, to);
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

void draw_map_grid(int columns, std::vector<uint8_t> &rgb, int width)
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
        snprintf(layout, sizeof layout, "L%02d", screen_order(p));
        int length = text_length(font, position);
        int total = length + text_length(font, layout);
        clear_to_color(label, 0);
        textout_ex(label, font, position, 0, 0, 1, 0);
        textout_ex(label, font, layout, length, 0, screen_order(p) > LAST_PLAIN_LAYOUT ? 2 : 1, 0);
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

// Row by row, each pixel of pixel_size bytes (an indexed picture holds one
// palette index a byte, RGB three bytes) repeated scale x scale times
// through wide (a row's room): a scaled picture is never held whole in
// memory. A function of its own, so that no local of encode_png is live
// across its setjmp.
static void write_png_rows(png_structp writer, const uint8_t *rgb, int width, int height, size_t pixel_size,
                           int scale, uint8_t *wide)
{
    size_t stride = (size_t)width * pixel_size;
    for (int y = 0; y < height; y++) {
        const uint8_t *row = rgb + (size_t)y * stride;
        if (scale > 1) {
            uint8_t *to = wide;
            for (int x = 0; x < width; x++)
                for (int k = 0; k < scale; k++, to += pixel_size)
                    memcpy(to, row + (size_t)x * pixel_size, pixel_size);
            row = wide;
        }
        for (int k = 0; k < scale; k++)
            png_write_row(writer, row);
    }
}

bool encode_png(const uint8_t *rgb, int width, int height, int zlib_level, int filters, std::vector<uint8_t> &png,
                int scale, const uint8_t (*palette)[3], int palette_size)
{
    png.clear();
    // Made before setjmp: nothing that owns memory lives across the longjmp.
    std::vector<uint8_t> wide(scale > 1 ? (size_t)width * (palette ? 1 : 3) * (size_t)scale : 0);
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
    png_set_IHDR(writer, info, (png_uint_32)(width * scale), (png_uint_32)(height * scale), depth,
                 palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (palette)
        png_set_PLTE(writer, info, colours, palette_size);
    png_set_compression_level(writer, zlib_level);
    png_set_filter(writer, PNG_FILTER_TYPE_BASE, filters);
    png_write_info(writer, info);
    if (depth < 8)
        png_set_packing(writer);
    write_png_rows(writer, rgb, width, height, palette ? 1 : 3, scale, wide.data());
    png_write_end(writer, info);
    png_destroy_write_struct(&writer, &info);
    return true;
}

bool write_level_map(const MapRequest &request, const std::string &path, bool replace)
{
    // Kept between calls: --all draws nineteen pictures of one size.
    static std::vector<uint8_t> rgb, png;
    int width, height;
    draw_level_screens(request);
    map_picture_rgb(request.columns, rgb, width, height);
    if (request.grid)
        draw_map_grid(request.columns, rgb, width);
    return encode_png(rgb.data(), width, height, MAP_PNG_LEVEL, PNG_FILTER_NONE, png, request.scale) &&
           write_output_file(path, png.data(), png.size(), replace);
}

std::string level_map_path(const std::string &folder, int level)
{
    char name[32];
    snprintf(name, sizeof name, "level-%02d.png", level);
    return folder + (folder.empty() || folder.back() == '/' ? "" : "/") + name;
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
    bool sprites, grid, force;
};
static MapArguments arguments;

static int run_map()
{
    const MapArguments &a = arguments;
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
        // The picture is a PNG: a file name that promises another format
        // would mislead. Standard output, a device or a FIFO (a pipe into a
        // viewer, /dev/null) has no format in its name.
        size_t dot = a.output.rfind('.');
        if (!written_in_place(a.output)
            && (dot == std::string::npos || strcasecmp(a.output.c_str() + dot, ".png") != 0)) {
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

void add_map_command(CLI::App &app)
{
    CLI::App *command = app.add_subcommand(
        "map", "Draw a level's 64 map positions into one PNG, each screen as the editor composes it.");
    command->add_option("IMAGE", arguments.image, "the image, e.g. megaman3.nes")->required()->option_text(" ");
    command->add_option("LEVEL", arguments.level, "level 0 to 18 (not with --all)")->option_text(" ");
    command->add_option("-o,--output", arguments.output, "the PNG to write, its name ending in .png, or - for standard output")
        ->option_text("OUT.png");
    command->add_option("--all", arguments.all, "write level-00.png .. level-18.png into this existing folder")
        ->option_text("DIR");
    command->add_flag("--sprites", arguments.sprites, "label the sprites as sprite mode does");
    command->add_option("--palette-set", arguments.palette_set, "palette set 0 to 3 (default 0)")
        ->option_text("N");
    command->add_option("--columns", arguments.columns, "screens per row, 1 to 64 (default 8: 2048x2048; 64: one strip)")
        ->option_text("C");
    command->add_flag("--grid", arguments.grid, "draw each position's border, its position and layout numbers");
    command->add_option("--scale", arguments.scale, "repeat each pixel K x K times, K 1 to 4 (default 1)")
        ->option_text("K");
    command->add_flag("--force", arguments.force, "replace existing pictures");
    command->footer("Either LEVEL -o OUT.png for one level, or --all DIR for level-00.png .. level-18.png.\n"
                    "An image of another size than 393232 bytes is drawn as the editor reads it, with a warning.");
    command->callback([] { tool_status = run_map(); });
}
