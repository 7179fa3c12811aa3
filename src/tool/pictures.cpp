// The drawing code of pictures.h. The screens are drawn by the editor's own
// pipeline, headless, into cache bitmaps of the tool's own at 16 bits per
// pixel; each device colour is then turned back into the 8-bit red, green
// and blue it was made from, so the pictures hold the colour table's values
// and not the display's rounded ones.
#include "tool/pictures.h"

#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gfx/caches.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "tool/map.h"
#include "tool/modules.h"
#include "tool/tiled.h"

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

// The caches the pictures are drawn in, apart from the editor's, and a copy
// of the image they are drawn from (render_level reads a whole image).
static GraphicsCache picture_caches;
static RomImage picture_image;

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

// Starts the library without a display at 16 bits per pixel, unless it runs
// already (then the depth in use stays), makes the caches' bitmaps and the
// colour table. Once per process; false with the reason in problem.
static bool start_drawing(char *problem, size_t size)
{
    static bool started;
    if (started)
        return true;
    if (!system_driver) {
        if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
            snprintf(problem, size, "the graphics library did not start: %s", allegro_error);
            return false;
        }
        set_color_depth(16);
    }
    if (!create_cache_bitmaps(picture_caches)) {
        snprintf(problem, size, "out of memory for the pictures' bitmaps");
        return false;
    }
    if (!build_map_colours()) {
        snprintf(problem, size, "two colours share one device colour at %d bits per pixel", get_color_depth());
        return false;
    }
    started = true;
    return true;
}

// Row y of a cache bitmap in RGB through build_map_colours' table.
static void bitmap_row_rgb(BITMAP *bitmap, int y, uint8_t *to)
{
    // Memory bitmaps keep 16 bits a pixel at 15 and at 16 bits per pixel.
    const uint16_t *from = (const uint16_t *)bitmap->line[y];
    for (int x = 0; x < bitmap->w; x++, to += 3)
        memcpy(to, device_rgb[from[x]], 3);
}

static void draw_level(const uint8_t *image, int level, int palette_set, bool sprites)
{
    memcpy(picture_image.bytes, image, sizeof picture_image.bytes);
    render_level(picture_caches, picture_image.bytes, level, palette_set, sprites);
}

// The label of the grid: text drawn with the library's font into an 8-bit
// bitmap (0 background, 1 white, 2 red), then copied as RGB.
constexpr int LABEL_X = 2, LABEL_Y = 2, LABEL_HEIGHT = 8;
constexpr uint8_t LABEL_RGB[][3] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}};
constexpr int LAST_PLAIN_LAYOUT = 31;   // the Map Screen line shows higher ones in red

static void set_pixel(uint8_t *rgb, int width, int x, int y, const uint8_t *colour)
{
    memcpy(&rgb[((size_t)y * (size_t)width + (size_t)x) * 3], colour, 3);
}

// Over the map picture: each position's border in MAP_GRID_COLOUR, and at
// (2, 2) in the library's 8x8 font on black, "P07 L12": the position in
// white and the layout number of the level's screen_order, white, or red
// above 31 as the editor's Map Screen line shows it.
static void draw_map_grid(int level, int columns, uint8_t *rgb, int width)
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
        int n = screen_order(level_bank(picture_image.bytes, level), p);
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

static int map_picture(const uint8_t *image, const MapRequest *request, uint8_t *rgb, char *problem, size_t size)
{
    if (!start_drawing(problem, size))
        return 1;
    draw_level(image, request->level, request->palette_set, request->sprites);
    int columns = request->columns, width, height;
    map_picture_size(columns, width, height);
    size_t stride = (size_t)width * 3;
    int rows = height / MAP_SCREEN_SIZE;
    for (int cell = 0; cell < rows * columns; cell++) {
        uint8_t *corner = rgb + (size_t)(cell / columns) * MAP_SCREEN_SIZE * stride +
                          (size_t)(cell % columns) * MAP_SCREEN_SIZE * 3;
        for (int y = 0; y < MAP_SCREEN_SIZE; y++) {
            uint8_t *to = corner + (size_t)y * stride;
            if (cell >= MAP_POSITIONS)
                memset(to, 0, MAP_SCREEN_SIZE * 3);
            else
                bitmap_row_rgb(picture_caches.screen_bitmaps[cell], y, to);
        }
    }
    if (request->grid)
        draw_map_grid(request->level, columns, rgb, width);
    return 0;
}

static int structure_sheet(const uint8_t *image, int level, int palette_set, uint8_t *rgb, char *problem,
                           size_t size)
{
    if (!start_drawing(problem, size))
        return 1;
    draw_level(image, level, palette_set, false);
    size_t stride = (size_t)TILESET_PIXELS * 3;
    for (int s = 0; s < STRUCTURE_COUNT; s++) {
        uint8_t *corner = rgb + (size_t)(s / TILESET_COLUMNS) * TILED_CELL_SIZE * stride +
                          (size_t)(s % TILESET_COLUMNS) * TILED_CELL_SIZE * 3;
        for (int y = 0; y < TILED_CELL_SIZE; y++)
            bitmap_row_rgb(picture_caches.structure_bitmaps[s], y, corner + (size_t)y * stride);
    }
    return 0;
}

extern "C" MODULE_ENTRY const PictureFunctions *quorvik_picture_functions()
{
    static const PictureFunctions functions = {PICTURES_MODULE_LAYOUT, map_picture, structure_sheet};
    return &functions;
}
