// The pixel layer below the caches: its glyphs are the library's font, and a
// level composed in colour indices, each index turned into the device colour
// the editor gives it, is the picture the editor's caches hold.
#include "gfx_support.h"

#include <vector>

#include "gfx/caches.h"
#include "pixels/pixels.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "shell/editor_state.h"

namespace {

TEST(Glyphs, EveryGlyphIsTheLibrarysFont)
{
    use_depth(16);
    BITMAP *cell = create_bitmap_ex(8, GLYPH_SIDE, GLYPH_SIDE);
    ASSERT_NE(cell, nullptr);
    for (char c = ' '; c <= '~'; c++) {
        const char text[2] = {c, 0};
        ASSERT_EQ(text_length(font, text), GLYPH_SIDE) << c;
        clear_to_color(cell, 0);
        textout_ex(cell, font, text, 0, 0, 1, 0);
        for (int y = 0; y < GLYPH_SIDE; y++)
            for (int x = 0; x < GLYPH_SIDE; x++)
                EXPECT_EQ((glyph(c)[y] >> (7 - x)) & 1, cell->line[y][x]) << "'" << c << "' at " << x << ", " << y;
    }
    destroy_bitmap(cell);
    EXPECT_EQ(text_height(font), GLYPH_SIDE);
}

class ComposedLevel : public AtDepth {};

// Indices of a composed picture in the editor's device colours.
bool same_as_bitmap(const uint8_t *indices, int side, BITMAP *bitmap, const int *colours)
{
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++)
            if (colours[indices[y * side + x]] != getpixel(bitmap, x, y)) {
                ADD_FAILURE() << "first difference at (" << x << ", " << y << ")";
                return false;
            }
    return true;
}

TEST_P(ComposedLevel, IndicesInDeviceColoursAreTheCachedPictures)
{
    // Every byte from a generator: layouts past 31, palette values past 63,
    // sprites in and out of order, an end marker where it falls.
    uint32_t seed = 11;
    for (uint8_t &byte : rom.bytes) {
        seed = seed * 1103515245u + 12345u;
        byte = (uint8_t)(seed >> 16);
    }
    select_level(7);
    editor.selected_palette = 2;
    editor.sprite_mode = 1;
    editor.current_sprite = 3;
    rebuild_all();
    int colours[PIXEL_INDICES];
    for (int i = 0; i < LABEL_CELL; i++)
        colours[i] = caches.display_colours[i];
    for (int i = LABEL_CELL; i < PIXEL_INDICES; i++)
        colours[i] = rgb(LABEL_RGB[i - LABEL_CELL][0], LABEL_RGB[i - LABEL_CELL][1], LABEL_RGB[i - LABEL_CELL][2]);

    const LevelBank bank = current_bank();
    static uint8_t pixels[SCREEN_SIDE * SCREEN_SIDE];
    for (int b = 0; b < 256; b++) {
        compose_block(bank, caches.chr_window, b, pixels, BLOCK_SIDE);
        ASSERT_TRUE(same_as_bitmap(pixels, BLOCK_SIDE, caches.block_bitmaps[b], colours)) << "block " << b;
    }
    for (int s = 0; s < 256; s++) {
        compose_structure(bank, caches.chr_window, s, pixels, STRUCTURE_SIDE);
        ASSERT_TRUE(same_as_bitmap(pixels, STRUCTURE_SIDE, caches.structure_bitmaps[s], colours)) << "structure " << s;
    }
    for (int p = 0; p < 64; p++) {
        editor.map_screen = (uint8_t)p;
        render_screens(p);
        compose_screen(bank, caches.chr_window, p, pixels, SCREEN_SIDE);
        label_sprites(bank, p, editor.current_sprite, pixels, SCREEN_SIDE);
        ASSERT_TRUE(same_as_bitmap(pixels, SCREEN_SIDE, caches.screen_bitmaps[p], colours)) << "position " << p;
    }
}

INSTANTIATE_AT_BOTH_DEPTHS(ComposedLevel);

}  // namespace
