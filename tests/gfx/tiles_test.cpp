// The tile decoder over every pair of plane bytes, and the composition of
// blocks and structures from the layer below.
#include "gfx_support.h"

#include <set>

#include "gfx/caches.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "shell/editor_state.h"

namespace {

// Sixteen NES colour values whose device colours all differ at both depths.
constexpr uint8_t DISTINCT_VALUES[16] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
    0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x10, 0x11, 0x12,
};
static_assert(sizeof DISTINCT_VALUES == 16);

class Tiles : public AtDepth {
protected:
    // Bank bytes written by raw offset, so that the layout of the tables is
    // checked as well as the drawing.
    static uint8_t &bank(int offset) { return rom.bytes[0x10 + editor.data_offset + offset]; }

    static void distinct_display_colours()
    {
        for (int i = 0; i < 16; i++)
            palette_sets(i) = DISTINCT_VALUES[i];
        derive_palettes();
        std::set<int> seen(caches.display_colours, caches.display_colours + 16);
        ASSERT_EQ(seen.size(), 16u);
    }

    // Tiles with a different, lopsided picture each, from the CHR window.
    static void patterned_tiles()
    {
        for (int t = 0; t < 256; t++)
            for (int y = 0; y < 8; y++) {
                rom.bytes[editor.chr_offset + 16 * t + y] = (uint8_t)(t ^ (y * 37));
                rom.bytes[editor.chr_offset + 16 * t + 8 + y] = (uint8_t)((t * 3) ^ (y << 5) ^ 0x0F);
            }
        load_chr_window(editor.chr_offset);
        render_tiles();
    }
};
INSTANTIATE_AT_BOTH_DEPTHS(Tiles);

}  // namespace

TEST_P(Tiles, DecoderOverEveryPairOfPlaneBytes)
{
    // 16 different colours and a filler that is none of them, so that every
    // pixel write, and every pixel missed, shows.
    for (int i = 0; i < 16; i++)
        caches.display_colours[i] = rgb(16 * i + 8, 200 - 8 * i, (i % 4) * 60);
    int filler = rgb(255, 255, 0);
    std::set<int> seen(caches.display_colours, caches.display_colours + 16);
    seen.insert(filler);
    ASSERT_EQ(seen.size(), 17u);

    // Row y of tile t in round r carries pair n = 2048r + 8t + y: plane 0 is
    // the low byte of n, plane 1 the high byte; 32 rounds cover all pairs.
    int wrong = 0;
    for (int round = 0; round < 32; round++) {
        for (int t = 0; t < 256; t++)
            for (int y = 0; y < 8; y++) {
                int n = 2048 * round + 8 * t + y;
                caches.chr_window[16 * t + y] = (uint8_t)(n & 0xFF);
                caches.chr_window[16 * t + 8 + y] = (uint8_t)(n >> 8);
            }
        for (int q = 0; q < 4; q++)
            for (int t = 0; t < 256; t++)
                clear_to_color(caches.tile_bitmaps[q][t], filler);
        render_tiles();
        for (int t = 0; t < 256; t++)
            for (int y = 0; y < 8; y++) {
                int n = 2048 * round + 8 * t + y;
                int lo = n & 0xFF, hi = n >> 8;
                for (int x = 0; x < 8; x++) {
                    int mask = 0x80 >> x;   // bit 7 is the leftmost pixel
                    int v = ((hi & mask) ? 2 : 0) + ((lo & mask) ? 1 : 0);
                    for (int q = 0; q < 4; q++) {
                        int got = pixel(caches.tile_bitmaps[q][t], x, y);
                        if (got != caches.display_colours[4 * q + v] && wrong++ < 5)
                            ADD_FAILURE() << "planes " << lo << ", " << hi << " copy " << q << " x " << x
                                          << ": " << got << " instead of " << caches.display_colours[4 * q + v];
                    }
                }
            }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_P(Tiles, BlocksTakeTheirQuadrantsFromThePlanesAndTheSubpaletteFromTheAttribute)
{
    struct Attribute { uint8_t value; int subpalette; };
    constexpr Attribute ATTRIBUTES[] = {
        {0x07, 3}, {0xFC, 0}, {0x01, 1}, {0x02, 2}, {0x00, 0}, {0xFF, 3}, {0x0E, 2}, {0xF1, 1},
    };
    constexpr int ATTRIBUTE_COUNT = sizeof ATTRIBUTES / sizeof ATTRIBUTES[0];
    distinct_display_colours();
    patterned_tiles();
    for (int b = 0; b < 256; b++) {
        bank(0x1F00 + b) = ATTRIBUTES[b % ATTRIBUTE_COUNT].value;
        for (int q = 0; q < 4; q++)
            bank(0x1B00 + 0x100 * q + b) = (uint8_t)(b * 5 + q * 71);
    }
    int filler = rgb(255, 255, 0);
    for (int b = 0; b < 256; b++)
        clear_to_color(caches.block_bitmaps[b], filler);
    render_blocks();

    for (int b = 0; b < 256; b++) {
        int subpalette = ATTRIBUTES[b % ATTRIBUTE_COUNT].subpalette;
        for (int q = 0; q < 4; q++) {
            BITMAP *tile = caches.tile_bitmaps[subpalette][(uint8_t)(b * 5 + q * 71)];
            int x0 = (q & 1) * 8, y0 = (q >> 1) * 8;   // 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right
            for (int y = 0; y < 8; y++)
                for (int x = 0; x < 8; x++)
                    ASSERT_EQ(pixel(caches.block_bitmaps[b], x0 + x, y0 + y), pixel(tile, x, y))
                        << "block " << b << " quadrant " << q << " at " << x << ", " << y;
        }
    }
}

TEST_P(Tiles, StructuresTakeTheirQuadrantsEntryByEntry)
{
    distinct_display_colours();
    patterned_tiles();
    for (int b = 0; b < 256; b++) {
        bank(0x1F00 + b) = (uint8_t)b;
        for (int q = 0; q < 4; q++)
            bank(0x1B00 + 0x100 * q + b) = (uint8_t)(b * 7 + q * 29);
    }
    render_blocks();
    for (int s = 0; s < 256; s++)
        for (int q = 0; q < 4; q++)
            bank(0x1700 + 4 * s + q) = s == 0 ? 0 : (uint8_t)(s * 11 + q * 67 + 3);
    int filler = rgb(255, 255, 0);
    for (int s = 0; s < 256; s++)
        clear_to_color(caches.structure_bitmaps[s], filler);
    render_structures();

    for (int s = 0; s < 256; s++)
        for (int q = 0; q < 4; q++) {
            BITMAP *block = caches.block_bitmaps[s == 0 ? 0 : (uint8_t)(s * 11 + q * 67 + 3)];
            int x0 = (q & 1) * 16, y0 = (q >> 1) * 16;
            for (int y = 0; y < 16; y++)
                for (int x = 0; x < 16; x++)
                    ASSERT_EQ(pixel(caches.structure_bitmaps[s], x0 + x, y0 + y), pixel(block, x, y))
                        << "structure " << s << " quadrant " << q << " at " << x << ", " << y;
        }
}

TEST_P(Tiles, CachedDrawMatchesTheLibrarysMaskedDraw)
{
    // Random pictures with the mask colour sprinkled through the source: the
    // composition used for the caches must leave the target exactly as the
    // library's draw_sprite does, wherever the square lands, clipped or not.
    unsigned seed = 12345;
    auto next = [&seed] { seed = seed * 1103515245u + 12345u; return (int)(seed >> 8); };
    Scratch target(256, 256);
    for (int size : {8, 16, 32, 100}) {
        Scratch source(size, size);
        int mask = bitmap_mask_color(source.bitmap);
        for (int y = 0; y < size; y++)
            for (int x = 0; x < size; x++)
                putpixel(source.bitmap, x, y, next() % 4 == 0 ? mask : rgb(next() & 255, next() & 255, next() & 255));
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 256; x++)
                putpixel(target.bitmap, x, y, rgb(next() & 255, next() & 255, next() & 255));
        Scratch expected(target.bitmap);
        // Wholly inside, then over each edge and wholly outside, clipped.
        struct { int x, y; } places[] = {
            {0, 256 - size}, {8, 248 - size}, {256 - size, 0},
            {-5, 3}, {3, -7}, {256 - size + 4, 9}, {9, 256 - size + 6}, {-3, 250}, {-size, 0}, {256, 256},
        };
        for (auto place : places) {
            draw_sprite(expected.bitmap, source.bitmap, place.x, place.y);
            draw_cached(target.bitmap, source.bitmap, place.x, place.y);
        }
        EXPECT_TRUE(same_pixels(target.bitmap, expected.bitmap)) << "size " << size;
    }
}
