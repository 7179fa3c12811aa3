#include <allegro.h>

#include <cstring>

#include "gfx/caches.h"
#include "rom/chr_tiles.h"

void load_chr_window(GraphicsCache &cache, const uint8_t *image, int offset)
{
    pipeline_log_step(STEP_LOAD_CHR_WINDOW);
    memcpy(cache.chr_window, image + offset, sizeof cache.chr_window);
}

// Each row of a tile is decoded once into its pixel values (rom/chr_tiles.h),
// which pick colour v of the copy's subpalette. Both colour depths store a pixel
// in 16 bits, and every pixel of every copy is written, so nothing of an
// older picture survives. The rows of memory bitmaps are written through
// line[] directly: putpixel would switch banks around every one of the
// 65,536 writes.
void render_tiles(GraphicsCache &cache)
{
    pipeline_log_step(STEP_RENDER_TILES);
    for (int t = 0; t < CHR_PAGE_TILES; t++) {
        const uint8_t *tile = cache.chr_window + CHR_TILE_BYTES * t;
        for (int y = 0; y < 8; y++) {
            int v[8];
            for (int x = 0; x < 8; x++)
                v[x] = tile_value(tile, x, y);
            for (int q = 0; q < 4; q++) {
                uint16_t *row = (uint16_t *)cache.tile_bitmaps[q][t]->line[y];
                const int *colours = cache.display_colours + q * 4;
                for (int x = 0; x < 8; x++)
                    row[x] = (uint16_t)colours[v[x]];
            }
        }
    }
}

void render_blocks(GraphicsCache &cache, LevelBank bank)
{
    pipeline_log_step(STEP_RENDER_BLOCKS);
    for (int b = 0; b < 256; b++) {
        BITMAP *const *tiles = cache.tile_bitmaps[block_attr(bank, b) & 3];
        BITMAP *block = cache.block_bitmaps[b];
        draw_cached(block, tiles[block_table(bank, b, 0)], 0, 0);
        draw_cached(block, tiles[block_table(bank, b, 1)], 8, 0);
        draw_cached(block, tiles[block_table(bank, b, 2)], 0, 8);
        draw_cached(block, tiles[block_table(bank, b, 3)], 8, 8);
    }
}

void render_structures(GraphicsCache &cache, LevelBank bank)
{
    pipeline_log_step(STEP_RENDER_STRUCTURES);
    for (int s = 0; s < 256; s++) {
        BITMAP *structure = cache.structure_bitmaps[s];
        draw_cached(structure, cache.block_bitmaps[structure_table(bank, s, 0)], 0, 0);
        draw_cached(structure, cache.block_bitmaps[structure_table(bank, s, 1)], 16, 0);
        draw_cached(structure, cache.block_bitmaps[structure_table(bank, s, 2)], 0, 16);
        draw_cached(structure, cache.block_bitmaps[structure_table(bank, s, 3)], 16, 16);
    }
}
