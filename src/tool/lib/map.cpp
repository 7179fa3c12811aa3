// The pictures of map (map.h): each screen composed by the pixel layer in
// colour indices, the same the editor's caches are drawn from, and each
// index turned into the 8-bit RGB of the NES colour table.
#include "tool/lib/map.h"

#include <cstdio>
#include <cstring>

#include "formats/png.h"
#include "io/host.h"
#include "pixels/pixels.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "tool/lib/image.h"
#include "tool/lib/tool.h"

const uint8_t *level_chr_window(const RomImage &image, int level)
{
    // The level's chr_offset from level_table, taken into the image's bytes; level is not
    // range-checked.
    return image.bytes + level_table[level].chr_offset;
}

// The label of the grid at (2, 2) of each position, in the 8x8 font on black:
// "P07 " and the layout number "L12" of the level's screen_order, white, or
// red above 31 as the editor's Map Screen line shows it.
constexpr int LABEL_X = 2, LABEL_Y = 2;
// Layout numbers above this are labelled in red.
constexpr int LAST_PLAIN_LAYOUT = 31;

static void set_pixel(uint8_t *rgb, int width, int x, int y, const uint8_t *colour)
{
    // rgb holds three bytes per pixel, row-major, width pixels to a row; coordinates are not
    // checked.
    memcpy(&rgb[((size_t)y * (size_t)width + (size_t)x) * 3], colour, 3);
}

// Over the map picture: each position's border in MAP_GRID_COLOUR and its
// label.
static void draw_map_grid(LevelBank bank, int columns, const uint8_t rgb_of[PIXEL_INDICES][3], uint8_t *rgb,
                          int width)
{
    constexpr int LABEL_CHARACTERS = 7;
    constexpr int LABEL_WIDTH = LABEL_CHARACTERS * GLYPH_SIDE;
    for (int p = 0; p < MAP_POSITIONS; p++) {
        // Positions run row-major across columns: with 8 columns, position 10 sits at column 2,
        // row 1.
        int x0 = p % columns * MAP_SCREEN_SIZE, y0 = p / columns * MAP_SCREEN_SIZE;
        // A one-pixel border along all four edges of the screen cell.
        for (int i = 0; i < MAP_SCREEN_SIZE; i++) {
            set_pixel(rgb, width, x0 + i, y0, MAP_GRID_COLOUR);
            set_pixel(rgb, width, x0 + i, y0 + MAP_SCREEN_SIZE - 1, MAP_GRID_COLOUR);
            set_pixel(rgb, width, x0, y0 + i, MAP_GRID_COLOUR);
            set_pixel(rgb, width, x0 + MAP_SCREEN_SIZE - 1, y0 + i, MAP_GRID_COLOUR);
        }
        char position[8], layout[8];
        snprintf(position, sizeof position, "P%02d ", p);
        int n = screen_order(bank, p);
        snprintf(layout, sizeof layout, "L%02d", n);
        uint8_t label[GLYPH_SIDE * LABEL_WIDTH];
        // The pixel width of "Pnn ", where the layout text begins; total is the width of both
        // texts together.
        int length = GLYPH_SIDE * (int)strlen(position);
        int total = length + GLYPH_SIDE * (int)strlen(layout);
        compose_text(position, LABEL_WHITE, 0, 0, label, LABEL_WIDTH, LABEL_WIDTH, GLYPH_SIDE);
        compose_text(layout, n > LAST_PLAIN_LAYOUT ? LABEL_RED : LABEL_WHITE, length, 0, label, LABEL_WIDTH,
                     LABEL_WIDTH, GLYPH_SIDE);
        // Only the composed width of each label row is converted, at (LABEL_X, LABEL_Y) inside the
        // cell, over the screen already drawn there.
        for (int y = 0; y < GLYPH_SIDE; y++)
            indices_to_rgb(label + y * LABEL_WIDTH, total, rgb_of,
                           rgb + ((size_t)(y0 + LABEL_Y + y) * (size_t)width + (size_t)(x0 + LABEL_X)) * 3);
    }
}

void draw_map_picture(const RomImage &image, const MapRequest &request, const NesColourTable *colours,
                      RgbPicture &picture)
{
    // Static, so every call shares this one screen buffer.
    static uint8_t screen[MAP_SCREEN_SIZE * MAP_SCREEN_SIZE];
    const LevelBank bank = read_bank(image, request.level);
    const uint8_t *window = level_chr_window(image, request.level);
    uint8_t rgb_of[PIXEL_INDICES][3];
    // rgb_of maps each colour index to RGB for the requested palette set.
    palette_index_rgb(bank, request.palette_set, colours, rgb_of);
    int &width = picture.width, &height = picture.height;
    std::vector<uint8_t> &rgb = picture.rgb;
    // map_picture_size gives the picture's dimensions for the column count; rows is derived from
    // the height.
    map_picture_size(request.columns, width, height);
    rgb.resize((size_t)width * (size_t)height * 3);
    size_t stride = (size_t)width * 3;
    int rows = height / MAP_SCREEN_SIZE;
    for (int cell = 0; cell < rows * request.columns; cell++) {
        uint8_t *corner = rgb.data() + (size_t)(cell / request.columns) * MAP_SCREEN_SIZE * stride +
                          (size_t)(cell % request.columns) * MAP_SCREEN_SIZE * 3;
        if (cell < MAP_POSITIONS) {
            // As the editor shows it at any position, with current sprite 0.
            compose_screen(bank, window, cell, screen, MAP_SCREEN_SIZE);
            if (request.sprites)
                label_sprites(bank, cell, 0, screen, MAP_SCREEN_SIZE);
        }
        for (int y = 0; y < MAP_SCREEN_SIZE; y++) {
            uint8_t *to = corner + (size_t)y * stride;
            // Cells past MAP_POSITIONS in the last row are filled black.
            if (cell >= MAP_POSITIONS)
                memset(to, 0, MAP_SCREEN_SIZE * 3);
            else
                indices_to_rgb(screen + y * MAP_SCREEN_SIZE, MAP_SCREEN_SIZE, rgb_of, to);
        }
    }
    // The grid is drawn after all screens so that it lies on top of them.
    if (request.grid)
        draw_map_grid(bank, request.columns, rgb_of, rgb.data(), width);
}

void draw_screen_picture(const RomImage &image, int level, int position, bool sprites, const NesColourTable *colours,
                         RgbPicture &picture)
{
    static uint8_t screen[MAP_SCREEN_SIZE * MAP_SCREEN_SIZE];
    const LevelBank bank = read_bank(image, level);
    uint8_t rgb_of[PIXEL_INDICES][3];
    // A single screen always uses palette set 0.
    palette_index_rgb(bank, 0, colours, rgb_of);
    compose_screen(bank, level_chr_window(image, level), position, screen, MAP_SCREEN_SIZE);
    if (sprites)
        label_sprites(bank, position, 0, screen, MAP_SCREEN_SIZE);
    picture.width = picture.height = MAP_SCREEN_SIZE;
    picture.rgb.resize((size_t)MAP_SCREEN_SIZE * MAP_SCREEN_SIZE * 3);
    indices_to_rgb(screen, MAP_SCREEN_SIZE * MAP_SCREEN_SIZE, rgb_of, picture.rgb.data());
}

bool level_map_png(const RomImage &image, const MapRequest &request, const NesColourTable *colours,
                   std::vector<uint8_t> &png, std::string &problem)
{
    static RgbPicture picture;   // kept between calls: --all draws nineteen pictures of one size
    draw_map_picture(image, request, colours, picture);
    PngLayout layout;
    layout.zlib_level = MAP_PNG_LEVEL;
    layout.scale = request.scale;
    return encode_png(picture.rgb.data(), picture.width, picture.height, layout, png, problem);
}

std::string level_map_path(const std::string &folder, int level)
{
    char name[32];
    // For example, level 3 gives "level-03.png" inside folder.
    snprintf(name, sizeof name, "level-%02d.png", level);
    return in_folder(folder, name);
}

bool map_all_levels(const RomImage &image, const std::string &folder, const std::vector<std::string> &inputs,
                    const MapRequest &options, bool replace, const NesColourTable *colours, std::string &problem)
{
    std::vector<std::string> paths;
    // One path per level in level order, so the index the callback receives is the level number.
    for (int level = 0; level < LEVEL_COUNT; level++)
        paths.push_back(level_map_path(folder, level));
    return write_all_outputs(
        folder, paths, inputs, replace,
        [&](size_t level, std::vector<uint8_t> &png, std::string &failure) {
            // Each level draws from a copy of options with only the level replaced.
            MapRequest request = options;
            request.level = (int)level;
            return level_map_png(image, request, colours, png, failure);
        },
        problem);
}
