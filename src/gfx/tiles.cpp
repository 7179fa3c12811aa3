#include <allegro.h>

#include <cstring>

#include "gfx/caches.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "shell/editor_state.h"

void load_chr_window(int offset)
{
    pipeline_log_step(STEP_LOAD_CHR_WINDOW);
    memcpy(caches.chr_window, rom.bytes + offset, sizeof caches.chr_window);
}

// NES pattern tiles: tile t is 16 bytes at 16t, bit plane 0 of rows 0..7
// then bit plane 1 of rows 0..7; bit 7 is the leftmost pixel. The pixel
// value 2*plane1 + plane0 picks colour v of the copy's subpalette. Both
// colour depths store a pixel in 16 bits, and every pixel of every copy is
// written, so nothing of an older picture survives. The rows of memory
// bitmaps are written through line[] directly: putpixel would switch banks
// around every one of the 65,536 writes.
void render_tiles()
{
    pipeline_log_step(STEP_RENDER_TILES);
    for (int t = 0; t < 256; t++) {
        const uint8_t *tile = caches.chr_window + 16 * t;
        for (int y = 0; y < 8; y++) {
            int lo = tile[y];
            int hi = tile[8 + y];
            int v[8];
            for (int x = 0; x < 8; x++)
                v[x] = 2 * ((hi >> (7 - x)) & 1) + ((lo >> (7 - x)) & 1);
            for (int q = 0; q < 4; q++) {
                uint16_t *row = (uint16_t *)caches.tile_bitmaps[q][t]->line[y];
                const int *colours = caches.display_colours + q * 4;
                for (int x = 0; x < 8; x++)
                    row[x] = (uint16_t)colours[v[x]];
            }
        }
    }
}

void render_blocks()
{
    pipeline_log_step(STEP_RENDER_BLOCKS);
    for (int b = 0; b < 256; b++) {
        BITMAP *const *tiles = caches.tile_bitmaps[block_attr(b) & 3];
        BITMAP *block = caches.block_bitmaps[b];
        draw_cached(block, tiles[block_table(b, 0)], 0, 0);
        draw_cached(block, tiles[block_table(b, 1)], 8, 0);
        draw_cached(block, tiles[block_table(b, 2)], 0, 8);
        draw_cached(block, tiles[block_table(b, 3)], 8, 8);
    }
}

void render_structures()
{
    pipeline_log_step(STEP_RENDER_STRUCTURES);
    for (int s = 0; s < 256; s++) {
        BITMAP *structure = caches.structure_bitmaps[s];
        draw_cached(structure, caches.block_bitmaps[structure_table(s, 0)], 0, 0);
        draw_cached(structure, caches.block_bitmaps[structure_table(s, 1)], 16, 0);
        draw_cached(structure, caches.block_bitmaps[structure_table(s, 2)], 0, 16);
        draw_cached(structure, caches.block_bitmaps[structure_table(s, 3)], 16, 16);
    }
}
