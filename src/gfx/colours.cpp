#include <allegro.h>

#include "gfx/caches.h"

// NES colour values 0x00..0x3F as red, green and blue: value 0xHL is row L,
// column H of the hardware's usual four-row chart. Low digits D, E and F are
// black in every row.
constexpr int nes_colour_reds[] = {
    139,   0,   0,  90, 106, 123, 139, 123, 106,  90,   0,   0,   0,   0,   0,   0,
    205,  67,  67, 133, 152, 171, 205, 171, 152, 133,  67,  67,  67,   0,   0,   0,
    238,  90,  90, 154, 182, 210, 238, 210, 182, 154,  90,  90,  90,   0,   0,   0,
    255, 135, 135, 165, 195, 225, 255, 225, 195, 165, 135, 135, 135,   0,   0,   0,
};
constexpr int nes_colour_greens[] = {
    139,  90,   0,   0,   0,   0,   0,  90, 106, 123, 139, 123, 106,   0,   0,   0,
    205, 133,  67,  67,  67,  67,  67, 133, 152, 171, 205, 171, 152,   0,   0,   0,
    238, 154,  90,  90,  90,  90,  90, 154, 182, 210, 238, 210, 182,   0,   0,   0,
    255, 165, 135, 135, 135, 135, 135, 165, 195, 225, 255, 225, 195,   0,   0,   0,
};
constexpr int nes_colour_blues[] = {
    139, 123, 139, 123, 106,  90,   0,   0,   0,   0,   0,  90, 106,   0,   0,   0,
    205, 171, 205, 171, 152, 133,  67,  67,  67,  67,  67, 133, 152,   0,   0,   0,
    238, 210, 238, 210, 182, 154,  90,  90,  90,  90,  90, 154, 182,   0,   0,   0,
    255, 225, 255, 225, 195, 165, 135, 135, 135, 135, 135, 165, 195,   0,   0,   0,
};
static_assert(sizeof nes_colour_reds / sizeof(int) == NES_COLOUR_COUNT);
static_assert(sizeof nes_colour_greens / sizeof(int) == NES_COLOUR_COUNT);
static_assert(sizeof nes_colour_blues / sizeof(int) == NES_COLOUR_COUNT);

constexpr int SWATCH = 16;
constexpr int SWATCHES_PER_ROW = 20;
constexpr int PALETTE_BYTES = 80;

int nes_colour(int value)
{
    if (value < 0 || value >= NES_COLOUR_COUNT)
        return makecol(0, 0, 0);
    return makecol(nes_colour_reds[value], nes_colour_greens[value], nes_colour_blues[value]);
}

void derive_palettes(GraphicsCache &cache, LevelBank bank, int palette_set)
{
    pipeline_log_step(STEP_DERIVE_PALETTES);
    for (int i = 0; i < 16; i++)
        cache.display_colours[i] = nes_colour(palette_sets(bank, palette_set * SWATCHES_PER_ROW + i));
}

// Swatch i sits at column i mod 20 and row i div 20. Each 17-pixel outline
// reaches onto the first column and row of its right and lower neighbours,
// whose later fill and outline draw that shared edge again; the outer right
// and bottom edges fall outside the bitmap. The fill writes the rows of the
// memory bitmap directly, 16 bits a pixel at both depths.
void render_palette_grid(GraphicsCache &cache, LevelBank bank)
{
    pipeline_log_step(STEP_RENDER_PALETTE_GRID);
    BITMAP *grid = cache.palette_grid;
    int white = makecol(255, 255, 255);
    for (int i = 0; i < PALETTE_BYTES; i++) {
        int x0 = (i % SWATCHES_PER_ROW) * SWATCH;
        int y0 = (i / SWATCHES_PER_ROW) * SWATCH;
        int colour = nes_colour(palette_sets(bank, i));
        for (int y = y0; y < y0 + SWATCH; y++) {
            uint16_t *row = (uint16_t *)grid->line[y] + x0;
            for (int x = 0; x < SWATCH; x++)
                row[x] = (uint16_t)colour;
        }
        print_text(grid, x0, y0, white, "%x", palette_sets(bank, i));
        rect(grid, x0, y0, x0 + SWATCH, y0 + SWATCH, white);
    }
}
