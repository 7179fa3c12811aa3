#include "pixels/pixels.h"

#include <cstring>

#include "rom/chr_tiles.h"
#include "rom/nes_colours.h"
#include "rom/sprite_list.h"

int block_subpalette(LevelBank bank, int b) { return block_attr(bank, b) & 3; }

// SPREAD[byte] holds bit 7 - x of byte in the low bit of byte x of a 64-bit
// word (byte x being pixel x in memory on a little-endian machine): one
// lookup per plane turns a tile row into its eight values at once.
static constexpr uint64_t spread(int byte)
{
    uint64_t word = 0;
    for (int x = 0; x < 8; x++)
        word |= (uint64_t)((byte >> (7 - x)) & 1) << (8 * x);
    return word;
}
struct SpreadTable {
    uint64_t rows[256];
};
static constexpr SpreadTable make_spread()
{
    SpreadTable table{};
    for (int byte = 0; byte < 256; byte++)
        table.rows[byte] = spread(byte);
    return table;
}
static constexpr SpreadTable SPREAD = make_spread();
static_assert(sizeof SPREAD.rows / sizeof SPREAD.rows[0] == 256);

void compose_tile(const uint8_t *tile, int subpalette, uint8_t *pixels, int stride)
{
    // Values are 0..3 and the base a multiple of 4: the sum carries nothing.
    const uint64_t base = 0x0101010101010101u * (uint64_t)(subpalette * 4);
    for (int y = 0; y < TILE_SIDE; y++) {
        uint64_t row = (SPREAD.rows[tile[y]] | SPREAD.rows[tile[8 + y]] << 1) + base;
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        row = __builtin_bswap64(row);
#endif
        memcpy(pixels + y * stride, &row, 8);
    }
}

void compose_block(LevelBank bank, const uint8_t *chr_window, int b, uint8_t *pixels, int stride)
{
    int subpalette = block_subpalette(bank, b);
    for (int q = 0; q < 4; q++)
        compose_tile(chr_window + CHR_TILE_BYTES * block_table(bank, b, q), subpalette,
                     pixels + quadrant_y(q, BLOCK_SIDE) * stride + quadrant_x(q, BLOCK_SIDE), stride);
}

void compose_structure(LevelBank bank, const uint8_t *chr_window, int s, uint8_t *pixels, int stride)
{
    for (int q = 0; q < 4; q++)
        compose_block(bank, chr_window, structure_table(bank, s, q),
                      pixels + quadrant_y(q, STRUCTURE_SIDE) * stride + quadrant_x(q, STRUCTURE_SIDE), stride);
}

void compose_screen(LevelBank bank, const uint8_t *chr_window, int p, uint8_t *pixels, int stride)
{
    int layout = screen_order(bank, p);
    for (int row = 0; row < SCREEN_STRUCTURES; row++)
        for (int column = 0; column < SCREEN_STRUCTURES; column++)
            compose_structure(bank, chr_window, screen_layouts(bank, layout, row, column),
                              pixels + row * STRUCTURE_SIDE * stride + column * STRUCTURE_SIDE, stride);
}

// value in "%x": lower case, no leading zero.
static void hex_text(uint8_t value, char text[3])
{
    constexpr char DIGITS[] = "0123456789abcdef";
    int n = 0;
    if (value >= 16)
        text[n++] = DIGITS[value >> 4];
    text[n++] = DIGITS[value & 15];
    text[n] = 0;
}

// The editor writes each label white, then again green for an entry on a
// lower screen than the one before it, then again red for the current
// sprite: text is opaque, so the last of the writes decides the colour.
int sprite_labels(LevelBank bank, int p, int current_sprite, SpriteLabel *labels)
{
    const int length = sprite_list_length(bank);
    int count = 0;
    for (int k = 0; k < length; k++) {
        if (sprite_screens(bank, k) != p)
            continue;
        SpriteLabel &label = labels[count++];
        label.x = sprite_column_of_x(sprite_xs(bank, k));
        label.y = sprite_ys(bank, k);
        label.colour = LABEL_WHITE;
        if (k > 0 && sprite_screens(bank, k) < sprite_screens(bank, k - 1))
            label.colour = LABEL_GREEN;
        if (k == current_sprite)
            label.colour = LABEL_RED;
        hex_text(sprite_types(bank, k), label.text);
    }
    return count;
}

void compose_text(const char *text, uint8_t colour, int x, int y, uint8_t *pixels, int stride, int width,
                  int height)
{
    int top = y < 0 ? -y : 0, bottom = height - y < GLYPH_SIDE ? height - y : GLYPH_SIDE;
    for (int i = 0; text[i]; i++) {
        const uint8_t *rows = glyph(text[i]);
        int x0 = x + GLYPH_SIDE * i;
        int left = x0 < 0 ? -x0 : 0, right = width - x0 < GLYPH_SIDE ? width - x0 : GLYPH_SIDE;
        for (int r = top; r < bottom; r++) {
            uint8_t *to = pixels + (y + r) * stride + x0;
            for (int c = left; c < right; c++)
                to[c] = (rows[r] >> (7 - c)) & 1 ? colour : (uint8_t)LABEL_CELL;
        }
    }
}

void label_sprites(LevelBank bank, int p, int current_sprite, uint8_t *pixels, int stride)
{
    static SpriteLabel labels[SPRITE_SLOTS];
    int count = sprite_labels(bank, p, current_sprite, labels);
    for (int n = 0; n < count; n++)
        compose_text(labels[n].text, labels[n].colour, labels[n].x, labels[n].y, pixels, stride, SCREEN_SIDE,
                     SCREEN_SIDE);
}

void index_rgb(LevelBank bank, int palette_set, uint8_t rgb[PIXEL_INDICES][3])
{
    for (int i = 0; i < LABEL_CELL; i++) {
        int value = palette_sets(bank, palette_set * PALETTE_SET_SIZE + i);
        bool known = value < NES_COLOUR_COUNT;
        rgb[i][0] = (uint8_t)(known ? nes_colour_reds[value] : 0);
        rgb[i][1] = (uint8_t)(known ? nes_colour_greens[value] : 0);
        rgb[i][2] = (uint8_t)(known ? nes_colour_blues[value] : 0);
    }
    memcpy(rgb[LABEL_CELL], LABEL_RGB, sizeof LABEL_RGB);
}

void indices_to_rgb(const uint8_t *indices, int count, const uint8_t rgb_of[PIXEL_INDICES][3], uint8_t *rgb)
{
    for (int n = 0; n < count; n++, rgb += 3)
        memcpy(rgb, rgb_of[indices[n]], 3);
}
