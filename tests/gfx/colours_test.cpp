// NES colours, the display colours of the selected palette set, and the
// palette grid picture.
#include "gfx_support.h"

#include <cstring>

#include "gfx/caches.h"
#include "rom/level_bank.h"
#include "shell/editor_state.h"

namespace {

// The hardware chart as published: row L, column H holds the red, green and
// blue of colour value 0xHL. Kept in this form, apart from the editor's own
// three flat arrays, so that a slip in either shows.
constexpr int CHART[16][4][3] = {
    {{139, 139, 139}, {205, 205, 205}, {238, 238, 238}, {255, 255, 255}},  // 0
    {{0, 90, 123}, {67, 133, 171}, {90, 154, 210}, {135, 165, 225}},       // 1
    {{0, 0, 139}, {67, 67, 205}, {90, 90, 238}, {135, 135, 255}},          // 2
    {{90, 0, 123}, {133, 67, 171}, {154, 90, 210}, {165, 135, 225}},       // 3
    {{106, 0, 106}, {152, 67, 152}, {182, 90, 182}, {195, 135, 195}},      // 4
    {{123, 0, 90}, {171, 67, 133}, {210, 90, 154}, {225, 135, 165}},       // 5
    {{139, 0, 0}, {205, 67, 67}, {238, 90, 90}, {255, 135, 135}},          // 6
    {{123, 90, 0}, {171, 133, 67}, {210, 154, 90}, {225, 165, 135}},       // 7
    {{106, 106, 0}, {152, 152, 67}, {182, 182, 90}, {195, 195, 135}},      // 8
    {{90, 123, 0}, {133, 171, 67}, {154, 210, 90}, {165, 225, 135}},       // 9
    {{0, 139, 0}, {67, 205, 67}, {90, 238, 90}, {135, 255, 135}},          // A
    {{0, 123, 90}, {67, 171, 133}, {90, 210, 154}, {135, 225, 165}},       // B
    {{0, 106, 106}, {67, 152, 152}, {90, 182, 182}, {135, 195, 195}},      // C
    {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},                          // D
    {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},                          // E
    {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},                          // F
};

int chart_colour(int value)
{
    if (value >= 64)
        return rgb(0, 0, 0);
    const int *c = CHART[value & 15][value >> 4];
    return rgb(c[0], c[1], c[2]);
}

class Colours : public AtDepth {};
INSTANTIATE_AT_BOTH_DEPTHS(Colours);

}  // namespace

TEST_P(Colours, EveryTableEntryMatchesTheChart)
{
    for (int value = 0; value < 64; value++)
        EXPECT_EQ(nes_colour(value), chart_colour(value)) << "value 0x" << std::hex << value;
    EXPECT_EQ(nes_colour(0x30), rgb(255, 255, 255));
    EXPECT_EQ(nes_colour(0x00), rgb(139, 139, 139));
}

TEST_P(Colours, LowDigitsDToFAndValuesFrom64AreBlack)
{
    for (int high = 0; high < 4; high++)
        for (int low = 0xD; low <= 0xF; low++)
            EXPECT_EQ(nes_colour(high * 16 + low), rgb(0, 0, 0)) << "value " << high * 16 + low;
    for (int value = 64; value < 256; value++)
        EXPECT_EQ(nes_colour(value), rgb(0, 0, 0)) << "value " << value;
}

TEST_P(Colours, NoColourIsTheMaskColour)
{
    // Masked composition would otherwise punch holes in blocks and screens.
    int mask = bitmap_mask_color(caches.block_bitmaps[0]);
    for (int value = 0; value < 256; value++)
        EXPECT_NE(nes_colour(value), mask) << "value " << value;
}

TEST_P(Colours, DisplayColoursComeFromTheFirstSixteenBytesOfTheSelectedSet)
{
    for (int i = 0; i < 80; i++)
        palette_sets(i) = (uint8_t)(i * 3 + 1);   // runs past 64 in the later sets
    for (int set = 0; set < 4; set++) {
        editor.selected_palette = set;
        derive_palettes();
        for (int c = 0; c < 16; c++)
            EXPECT_EQ(caches.display_colours[c], chart_colour((uint8_t)((set * 20 + c) * 3 + 1)))
                << "set " << set << " colour " << c;
        // Bytes 16..19 of the set belong to no subpalette.
        int before[16];
        memcpy(before, caches.display_colours, sizeof before);
        for (int k = 16; k < 20; k++)
            palette_sets(set * 20 + k) ^= 0x21;
        derive_palettes();
        EXPECT_EQ(memcmp(before, caches.display_colours, sizeof before), 0) << "set " << set;
    }
}

TEST_P(Colours, PaletteGridSwatchesLabelsAndOutlines)
{
    // Every byte differs; byte 0 has the one-cell label "0", byte 79 the
    // label "ff" on black, byte 19 a fill that is not white.
    for (int i = 0; i < 80; i++)
        palette_sets(i) = (uint8_t)(i * 37 + 11);
    palette_sets(0) = 0x00;
    palette_sets(19) = 0x16;
    palette_sets(79) = 0xFF;
    clear_to_color(caches.palette_grid, rgb(1, 2, 3));
    render_palette_grid();

    // Oracle: each swatch's inside is its fill with the label printed at its
    // corner; every column and row on a multiple of 16 is a white outline.
    int white = rgb(255, 255, 255);
    Scratch swatch(16, 16);
    Scratch expected(320, 64);
    for (int i = 0; i < 80; i++) {
        clear_to_color(swatch.bitmap, chart_colour(palette_sets(i)));
        textprintf_ex(swatch.bitmap, font, 0, 0, white, 0, "%x", palette_sets(i));
        blit(swatch.bitmap, expected.bitmap, 0, 0, (i % 20) * 16, (i / 20) * 16, 16, 16);
    }
    for (int x = 0; x < 320; x += 16)
        vline(expected.bitmap, x, 0, 63, white);
    for (int y = 0; y < 64; y += 16)
        hline(expected.bitmap, 0, y, 319, white);
    EXPECT_TRUE(same_pixels(caches.palette_grid, expected.bitmap));

    // The far right and bottom sides carry no outline of their own.
    for (int y = 1; y < 64; y++) {
        if (y % 16 >= 8) {   // below the label rows
            EXPECT_NE(pixel(caches.palette_grid, 319, y), white) << "y " << y;
        }
    }
    EXPECT_EQ(pixel(caches.palette_grid, 319, 12), rgb(205, 67, 67));   // fill of byte 19
    for (int x = 1; x < 320; x++) {
        if (x % 16 != 0) {
            EXPECT_NE(pixel(caches.palette_grid, x, 63), white) << "x " << x;
        }
    }
    EXPECT_EQ(pixel(caches.palette_grid, 319, 63), rgb(0, 0, 0));     // byte 79: black, no corner
    EXPECT_EQ(pixel(caches.palette_grid, 16, 5), white);               // shared edge of bytes 0 and 1
    EXPECT_EQ(pixel(caches.palette_grid, 40, 16), white);              // shared edge of bytes 2 and 22
}
