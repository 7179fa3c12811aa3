#include "tool/lib/change_pictures.h"

#include <algorithm>
#include <cstring>

#include "formats/png.h"
#include "pixels/pixels.h"
#include "rom/chr_tiles.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "rom/sprite_list.h"
#include "tool/lib/chr.h"
#include "tool/lib/image.h"
#include "tool/lib/map.h"
#include "tool/lib/tool.h"

constexpr int SCREEN = MAP_SCREEN_SIZE;
constexpr int CELLS = SCREEN / CHANGE_CELL;   // 8 cells a side
constexpr int CHR_SIDE = CHR_PICTURE_SIDE * CHANGE_CHR_SCALE;
constexpr int SCALED_TILE = 8 * CHANGE_CHR_SCALE;
constexpr int SCREEN_PAIRS_PER_ROW = 4;       // 2,208 pixels wide, at most 16 rows: 4,576 high
constexpr int CHR_PAIRS_PER_ROW = 2;          // 2,112 pixels wide, at most 16 rows: 8,672 high

// The level's 64 screens with their sprite labels as map --sprites draws
// them, one strip: screen p at x = 256p. The one place that draws.
static void draw_level_strip(const RomImage &image, int level, const NesColourTable &colours, RgbPicture &strip)
{
    MapRequest request{level, 0, true, MAP_POSITIONS, false, 1};
    draw_map_picture(image, request, &colours, strip);
}

// A sprite label as map draws it (pixels.h: place, colour and text), with
// the width of its text.
struct Label {
    int x, y, width;
    uint8_t colour;
    char text[3];
    bool operator==(const Label &o) const
    {
        return x == o.x && y == o.y && colour == o.colour && strcmp(text, o.text) == 0;
    }
};

// The labels of map position p, as map draws them with sprite 0 current.
static std::vector<Label> position_labels(const RomImage &image, int level, int p)
{
    std::vector<SpriteLabel> found(SPRITE_SLOTS);
    int count = sprite_labels(read_bank(image, level), p, 0, found.data());
    std::vector<Label> labels;
    for (int n = 0; n < count; n++) {
        const SpriteLabel &s = found[n];
        Label l{s.x, s.y, (int)strlen(s.text) * GLYPH_SIDE, s.colour, {}};
        memcpy(l.text, s.text, sizeof l.text);
        labels.push_back(l);
    }
    return labels;
}

static bool in_label(const std::vector<Label> &labels, int x, int y)
{
    for (const Label &l : labels)
        if (x >= l.x && x < l.x + l.width && y >= l.y && y < l.y + GLYPH_SIDE)
            return true;
    return false;
}

// The labels of one side that the other side lacks (as many times as they lack them).
static std::vector<Label> unmatched(const std::vector<Label> &side, std::vector<Label> other)
{
    std::vector<Label> left;
    for (const Label &l : side) {
        auto found = std::find(other.begin(), other.end(), l);
        if (found == other.end())
            left.push_back(l);
        else
            other.erase(found);
    }
    return left;
}

static void put_pixel(ChangePicture &picture, int x, int y, const uint8_t *colour)
{
    memcpy(&picture.rgb[((size_t)y * (size_t)picture.width + (size_t)x) * 3], colour, 3);
}

// An outline from (x0, y0) to (x1, y1), corners included, clipped to the
// square of side `side` at (left, top).
static void outline(ChangePicture &picture, int left, int top, int side, int x0, int y0, int x1, int y1)
{
    for (int x = std::max(x0, 0); x <= std::min(x1, side - 1); x++) {
        if (y0 >= 0 && y0 < side)
            put_pixel(picture, left + x, top + y0, CHANGE_OUTLINE_COLOUR);
        if (y1 >= 0 && y1 < side)
            put_pixel(picture, left + x, top + y1, CHANGE_OUTLINE_COLOUR);
    }
    for (int y = std::max(y0, 0); y <= std::min(y1, side - 1); y++) {
        if (x0 >= 0 && x0 < side)
            put_pixel(picture, left + x0, top + y, CHANGE_OUTLINE_COLOUR);
        if (x1 >= 0 && x1 < side)
            put_pixel(picture, left + x1, top + y, CHANGE_OUTLINE_COLOUR);
    }
}

// Pairs of squares of side `side`, old left and new right CHANGE_GAP apart,
// per_row pairs to a row, 2 x CHANGE_GAP between pairs and between rows,
// each square under a band of CHANGE_LABEL_BAND pixels that holds its words,
// black between: a picture that every viewer opens (at most 16 rows).
struct Grid {
    int side, per_row;
};

static void start_picture(ChangePicture &picture, Grid grid)
{
    int count = (int)picture.rows.size();
    int columns = std::min(count, grid.per_row), rows = (count + grid.per_row - 1) / grid.per_row;
    int pair = 2 * grid.side + CHANGE_GAP;
    picture.width = columns ? columns * pair + (columns - 1) * 2 * CHANGE_GAP : 0;
    picture.height = rows ? rows * (CHANGE_LABEL_BAND + grid.side) + (rows - 1) * 2 * CHANGE_GAP : 0;
    // Black everywhere; the squares and their words are drawn over it.
    picture.rgb.assign((size_t)picture.width * (size_t)picture.height * 3, 0);
}

// The top left corner of the old (side 0) or new (side 1) square of pair i.
static void pair_corner(Grid grid, int i, int side, int &left, int &top)
{
    left = i % grid.per_row * (2 * grid.side + 3 * CHANGE_GAP) + side * (grid.side + CHANGE_GAP);
    top = i / grid.per_row * (CHANGE_LABEL_BAND + grid.side + 2 * CHANGE_GAP) + CHANGE_LABEL_BAND;
}

// text in the 8x8 font, white on black, in the band above the square at
// (left, top), cut at the square's width.
static void put_words(ChangePicture &picture, int left, int top, int side, const std::string &text)
{
    constexpr int MOST = 64;   // characters: the widest square is 512 pixels
    uint8_t indices[GLYPH_SIDE * MOST * GLYPH_SIDE];
    int characters = std::min({(int)text.size(), MOST, side / GLYPH_SIDE});
    int width = characters * GLYPH_SIDE;
    compose_text(text.substr(0, (size_t)characters).c_str(), LABEL_WHITE, 0, 0, indices, width, width, GLYPH_SIDE);
    uint8_t rgb_of[PIXEL_INDICES][3] = {};
    memcpy(rgb_of[LABEL_CELL], LABEL_RGB, sizeof LABEL_RGB);
    int y0 = top - CHANGE_LABEL_BAND + (CHANGE_LABEL_BAND - GLYPH_SIDE) / 2;
    for (int y = 0; y < GLYPH_SIDE; y++)
        indices_to_rgb(indices + y * width, width, rgb_of,
                       &picture.rgb[((size_t)(y0 + y) * (size_t)picture.width + (size_t)left) * 3]);
}

// "position 5, before" over the old square, "position 5, after" over the new.
static void put_pair_words(ChangePicture &picture, int left[2], int top[2], int side, const std::string &what)
{
    put_words(picture, left[0], top[0], side, what + ", before");
    put_words(picture, left[1], top[1], side, what + ", after");
}

// Bytes a level's screens are drawn from: its bank from the screen order to
// the farthest byte a layout reaches, and its CHR window.
static bool level_bytes_differ(const RomImage &old_image, const RomImage &new_image, int level)
{
    const uint8_t *a = old_image.bytes, *b = new_image.bytes;
    long bank = PRG_START + level_table[level].data_offset;
    long window = level_table[level].chr_offset;
    return memcmp(a + bank + SCREEN_ORDER, b + bank + SCREEN_ORDER, BANK_REACH + 1 - SCREEN_ORDER) != 0 ||
           memcmp(a + window, b + window, CHR_WINDOW_SIZE) != 0;
}

static const uint8_t *strip_pixel(const std::vector<uint8_t> &strip, int p, int x, int y)
{
    return &strip[((size_t)y * MAP_POSITIONS * SCREEN + (size_t)p * SCREEN + (size_t)x) * 3];
}

static bool screens_differ(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, int p)
{
    for (int y = 0; y < SCREEN; y++)
        if (memcmp(strip_pixel(a, p, 0, y), strip_pixel(b, p, 0, y), SCREEN * 3) != 0)
            return true;
    return false;
}

// Whether cell (cx, cy) of position p differs outside every label.
static bool cell_differs(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, int p, int cx, int cy,
                         const std::vector<Label> &labels)
{
    for (int y = cy * CHANGE_CELL; y < (cy + 1) * CHANGE_CELL; y++) {
        int x0 = cx * CHANGE_CELL;
        if (memcmp(strip_pixel(a, p, x0, y), strip_pixel(b, p, x0, y), CHANGE_CELL * 3) == 0)
            continue;
        for (int x = x0; x < x0 + CHANGE_CELL; x++)
            if (memcmp(strip_pixel(a, p, x, y), strip_pixel(b, p, x, y), 3) != 0 && !in_label(labels, x, y))
                return true;
    }
    return false;
}

void level_change_picture(const RomImage &old_image, const RomImage &new_image, int level,
                          const NesColourTable &colours, ChangePicture &picture)
{
    picture.rows.clear();
    picture.width = picture.height = 0;
    if (!level_bytes_differ(old_image, new_image, level))
        return;
    static RgbPicture before_strip, after_strip;
    draw_level_strip(old_image, level, colours, before_strip);
    draw_level_strip(new_image, level, colours, after_strip);
    const std::vector<uint8_t> &before = before_strip.rgb, &after = after_strip.rgb;
    for (int p = 0; p < MAP_POSITIONS; p++)
        if (screens_differ(before, after, p))
            picture.rows.push_back(p);
    const Grid grid{SCREEN, SCREEN_PAIRS_PER_ROW};
    start_picture(picture, grid);
    for (size_t i = 0; i < picture.rows.size(); i++) {
        int p = picture.rows[i], left[2], top[2];
        const std::vector<uint8_t> *sides[2] = {&before, &after};
        for (int side = 0; side < 2; side++) {
            pair_corner(grid, (int)i, side, left[side], top[side]);
            for (int y = 0; y < SCREEN; y++)
                memcpy(&picture.rgb[((size_t)(top[side] + y) * (size_t)picture.width + (size_t)left[side]) * 3],
                       strip_pixel(*sides[side], p, 0, y), SCREEN * 3);
        }
        put_pair_words(picture, left, top, SCREEN, "position " + std::to_string(p));
        std::vector<Label> old_labels = position_labels(old_image, level, p);
        std::vector<Label> new_labels = position_labels(new_image, level, p);
        std::vector<Label> all = old_labels;
        all.insert(all.end(), new_labels.begin(), new_labels.end());
        for (int cy = 0; cy < CELLS; cy++)
            for (int cx = 0; cx < CELLS; cx++)
                if (cell_differs(before, after, p, cx, cy, all))
                    for (int side = 0; side < 2; side++)
                        outline(picture, left[side], top[side], SCREEN, cx * CHANGE_CELL, cy * CHANGE_CELL,
                                cx * CHANGE_CELL + CHANGE_CELL - 1, cy * CHANGE_CELL + CHANGE_CELL - 1);
        // Removed or moved away on the left, added or moved there on the right.
        const std::vector<Label> changed[2] = {unmatched(old_labels, new_labels), unmatched(new_labels, old_labels)};
        for (int side = 0; side < 2; side++)
            for (const Label &l : changed[side])
                outline(picture, left[side], top[side], SCREEN, l.x - 1, l.y - 1, l.x + l.width, l.y + GLYPH_SIDE);
    }
}

// A page as chr export draws it, CHANGE_CHR_SCALE times larger, at (left, top).
static void draw_page(ChangePicture &picture, const RomImage &image, int page, const NesColourTable &colours, int left,
                      int top)
{
    uint8_t pixels[CHR_PICTURE_PIXELS];
    decode_chr_page(image.bytes + chr_page_offset(page), pixels);
    ChrColours c = chr_colours(image, chr_colour_level(page, -1), 0, 0, &colours);
    for (int y = 0; y < CHR_SIDE; y++)
        for (int x = 0; x < CHR_SIDE; x++)
            put_pixel(picture, left + x, top + y,
                      c.rgb[pixels[(y / CHANGE_CHR_SCALE) * CHR_PICTURE_SIDE + x / CHANGE_CHR_SCALE]]);
}

void chr_change_picture(const RomImage &old_rom, const RomImage &new_rom, const NesColourTable &colours,
                        ChangePicture &picture, int only_page)
{
    const uint8_t *old_image = old_rom.bytes, *new_image = new_rom.bytes;
    picture.rows.clear();
    picture.width = picture.height = 0;
    for (int page = 0; page < CHR_PAGE_COUNT; page++)
        if ((only_page < 0 || page == only_page) &&
            memcmp(old_image + chr_page_offset(page), new_image + chr_page_offset(page), CHR_WINDOW_SIZE) != 0)
            picture.rows.push_back(page);
    const Grid grid{CHR_SIDE, CHR_PAIRS_PER_ROW};
    start_picture(picture, grid);
    for (size_t i = 0; i < picture.rows.size(); i++) {
        int page = picture.rows[i], left[2], top[2];
        const RomImage *sides[2] = {&old_rom, &new_rom};
        for (int side = 0; side < 2; side++) {
            pair_corner(grid, (int)i, side, left[side], top[side]);
            draw_page(picture, *sides[side], page, colours, left[side], top[side]);
        }
        put_pair_words(picture, left, top, CHR_SIDE, "page " + std::to_string(page));
        for (int t = 0; t < CHR_PAGE_TILES; t++) {
            long at = chr_page_offset(page) + t * CHR_TILE_BYTES;
            if (memcmp(old_image + at, new_image + at, CHR_TILE_BYTES) == 0)
                continue;
            int x0 = t % CHR_TILES_PER_ROW * SCALED_TILE, y0 = t / CHR_TILES_PER_ROW * SCALED_TILE;
            for (int side = 0; side < 2; side++)
                outline(picture, left[side], top[side], CHR_SIDE, x0, y0, x0 + SCALED_TILE - 1, y0 + SCALED_TILE - 1);
        }
    }
}

static bool picture_png(const ChangePicture &picture, std::vector<uint8_t> &png, std::string &problem)
{
    PngLayout layout;
    layout.zlib_level = MAP_PNG_LEVEL;
    return encode_png(picture.rgb.data(), picture.width, picture.height, layout, png, problem);
}

bool write_change_pictures(const RomImage &a, const RomImage &b, const std::string &folder,
                           const std::vector<std::string> &inputs, const NesColourTable &colours, bool replace,
                           std::vector<std::string> &written, std::string &problem)
{
    // Each picture is made in one buffer, kept between levels, and kept as
    // its PNG until all are written.
    static ChangePicture picture;
    std::vector<std::vector<uint8_t>> pngs;
    std::vector<std::string> paths, notes;
    for (int level = 0; level <= LEVEL_COUNT; level++) {
        if (level < LEVEL_COUNT)
            level_change_picture(a, b, level, colours, picture);
        else
            chr_change_picture(a, b, colours, picture);
        if (picture.rows.empty())
            continue;
        bool chr = level == LEVEL_COUNT;
        paths.push_back(chr ? in_folder(folder, "chr.png") : level_map_path(folder, level));
        notes.push_back(std::string(chr ? "page" : "position") + (picture.rows.size() == 1 ? " " : "s ") +
                        number_ranges(picture.rows));
        pngs.emplace_back();
        if (!picture_png(picture, pngs.back(), problem))
            return false;
    }
    if (paths.empty())
        return true;
    bool ok = write_all_outputs(
        folder, paths, inputs, replace,
        [&pngs](size_t index, std::vector<uint8_t> &png, std::string &) {
            png.swap(pngs[index]);
            return true;
        },
        problem);
    for (size_t i = 0; ok && i < paths.size(); i++)
        written.push_back(paths[i] + ": " + notes[i]);
    return ok;
}
