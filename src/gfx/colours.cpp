#include <allegro.h>

#include "gfx/caches.h"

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
